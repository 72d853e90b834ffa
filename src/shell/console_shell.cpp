/*
 * Runs the mail job with console versions of the boxes and windows it expects: a box becomes a
 * line on standard error, and there are no windows to disable. Failures are caught at two levels.
 * RunJob reports what the job throws under the application title; RunWithoutDisplay catches what
 * escapes RunJob, such as a failure while setting up, and writes the last-chance line instead.
 */
#include "shell/console_shell.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "base/line_breaks.h"
#include "base/write_all.h"
#include "mapi/mail_provider.h"
#include "shell/exception_report.h"
#include "shell/mail_job.h"

namespace mailprep {
namespace {

constexpr UiHandle kNoWindow = 0;

void WriteLine(std::string_view caption, std::string_view text) {
  (void)WriteAll(STDERR_FILENO, ConsoleBoxLine(caption, text));  // nowhere left to tell
}

class ConsoleBoxes : public MessageBoxes {
 public:
  void ShowMessageBox(ULONG_PTR, std::string_view text, std::string_view caption,
                      BoxIcon) override {
    WriteLine(caption, text);
  }
};

class NoWindows : public ApplicationWindows {
 public:
  std::unique_ptr<DisabledWindows> DisableAll() override {
    // The caller still gets an object to hold, not null.
    return std::make_unique<DisabledWindows>();
  }
};

ExitStatus RunJob(const Invocation& invocation) {
  ConsoleBoxes boxes;
  NoWindows windows;
  // Made outside the try, so a failure here goes to the last-chance line. `boxes` is declared
  // earlier and therefore outlives the provider that is given it.
  std::unique_ptr<SimpleMapi> mapi =
      CreateSimpleMapi(std::getenv(kMailClientVariable), boxes, STDERR_FILENO);
  PosixControlFileOpener opener(invocation.standardInput);
  try {
    return ExitStatusForSend(
        RunMailJob(invocation.parameters, opener, kNoWindow, MailPlatform{*mapi, windows, boxes}));
  } catch (...) {
    // A SilentAbort gives no text and writes nothing, but the status below is still that of a
    // failed job.
    if (std::optional<std::string> text = ExceptionBoxTextFor(std::current_exception())) {
      WriteLine(invocation.title, *text);
    }
    return ExitStatus::kJobFailed;
  }
}

}  // namespace

std::string ConsoleBoxLine(std::string_view caption, std::string_view text) {
  // Breaks inside either part become blanks, so the only line feed is the one added at the end.
  return WithLineBreaks(caption, " ") + ": " + WithLineBreaks(text, " ") + "\n";
}

int RunWithoutDisplay(const Invocation& invocation) {
  try {
    return static_cast<int>(RunJob(invocation));
  } catch (...) {
    WriteLine(kLastChanceCaption,
              LastChanceLine(DescribeFailure(std::current_exception(), invocation.programPath)));
    return static_cast<int>(ExitStatus::kJobFailed);
  }
}

}  // namespace mailprep
