#include <unistd.h>

#include <exception>

#include "base/write_all.h"
#include "shell/console_shell.h"
#include "shell/display_module.h"
#include "shell/exception_report.h"
#include "shell/mail_job.h"
#include "shell/windowed_shell_posix.h"

// Nothing thrown may leave the module: the program has a C++ runtime of its own, which cannot
// take this one's exceptions. What escapes the windows (Qt failing to start, a last-chance box
// failing) is told as the console tells it.
extern "C" __attribute__((visibility("default"))) int mailprep_run_with_display(
    const mailprep::Invocation& invocation, const mailprep::WindowAccess& access) noexcept {
  using namespace mailprep;
  try {
    return RunWithDisplay(invocation, access.qtPlatform);
  } catch (...) {
    try {
      (void)WriteAll(STDERR_FILENO,
                     ConsoleBoxLine(kLastChanceCaption,
                                    LastChanceLine(DescribeFailure(std::current_exception(),
                                                                   invocation.programPath))));
    } catch (...) {  // out of memory: the status still tells
    }
    return static_cast<int>(ExitStatus::kJobFailed);
  }
}
