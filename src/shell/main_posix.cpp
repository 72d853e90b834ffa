#include "desktop/linux/display_probe.h"
#include "intake/control_files_posix.h"
#include "language/user_language.h"
#include "shell/console_shell.h"
#include "shell/display_module.h"
#include "shell/invocation.h"
#include "shell/program_files.h"
#include "shell/program_information.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed fd 0 must not be taken for standard input.
  const mailprep::StandardInput standardInput = mailprep::ClaimStandardInput();
  const bool withoutWindows = mailprep::TakeWithoutWindowsMark();
  mailprep::ChooseUserLanguage(mailprep::CatalogueFolder());
  const mailprep::Invocation invocation = mailprep::InvocationOf(argc, argv, standardInput);
  if (auto information = mailprep::RequestedInformation(invocation.parameters)) {
    return mailprep::PrintInformation(*information);
  }
  // Qt aborts on a display it cannot reach: it is asked for only once the display has answered.
  if (withoutWindows) return mailprep::RunWithoutDisplay(invocation);
  const mailprep::WindowAccess access =
      mailprep::ProbeWindowAccess(mailprep::SessionDisplaySettings());
  if (!access.canOpenWindows) return mailprep::RunWithoutDisplay(invocation);
  return mailprep::RunInDisplayModule(invocation, access);
}
