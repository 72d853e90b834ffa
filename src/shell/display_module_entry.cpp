#include "shell/display_module.h"
#include "shell/windowed_shell.h"

extern "C" __attribute__((visibility("default"))) int mailprep_run_with_display(
    const mailprep::DisplayRun& run) {
  return mailprep::RunWithDisplay(run.programPath, run.title, run.parameters, run.standardInput);
}
