#include "shell/display_module.h"
#include "shell/windowed_shell.h"

extern "C" __attribute__((visibility("default"))) int mailprep_run_with_display(
    const mailprep::Invocation& invocation, const mailprep::WindowAccess& access) {
  return mailprep::RunWithDisplay(invocation, access.qtPlatform);
}
