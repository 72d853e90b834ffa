#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "mail/send_mail_request.h"
#include "mapi/message_boxes.h"

namespace mailprep {

// The application title from the program file's path as GetModuleFileNameA gives it: converted
// from the OEM to the ANSI character set, the part behind the last '\', cut at its first '.',
// lower case after the first character ("C:\Tools\MAILER.EXE" gives "Mailer").
std::string TitleFromModulePath(std::string modulePath);

// The program file's path, into a buffer of 256 bytes as the class library reads it.
std::string ModuleFilePath();

// MessageBoxA with one OK button and the icon asked for, owned by the window of the handle.
class Win32MessageBoxes : public MessageBoxes {
 public:
  void ShowMessageBox(ULONG_PTR owner, std::string_view text, std::string_view caption,
                      BoxIcon icon) override;
};

// The visible and enabled top-level windows of this thread, disabled with EnableWindow and
// enabled again afterwards if they still exist.
class Win32ApplicationWindows : public ApplicationWindows {
 public:
  std::unique_ptr<DisabledWindows> DisableAll() override;
};

// The whole windowed program: the hidden application window, the main window, the job in the
// main window's show step, the run loop, the exit sequence. Gives the exit status; throws only what
// escapes the start-up outside the show step and the run loop.
int RunWin32Program();

// The last-chance box, without owner, for a failure that escaped RunWin32Program; gives 1.
int ReportLastChance(std::exception_ptr failure);

}  // namespace mailprep
