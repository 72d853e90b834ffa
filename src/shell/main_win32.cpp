/*
 * Runs the Windows program and turns an exception that escapes it into the last-chance report,
 * whose result becomes the exit status.
 */
#include <windows.h>

#include <exception>

#include "shell/windowed_shell_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    return mailprep::RunWin32Program();
  } catch (...) {
    return mailprep::ReportLastChance(std::current_exception());
  }
}
