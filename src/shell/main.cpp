/*
 * Starts a run on a POSIX system: collects the program's name, title and parameters, then takes
 * the console path when the session has no display and the window module otherwise.
 */
#include <string>
#include <vector>

#include "intake/posix_control_files.h"
#include "shell/application_title.h"
#include "shell/console_shell.h"
#include "shell/display_module.h"

int main(int argc, char** argv) {
  // Claimed before anything can open a file, which might otherwise receive a closed descriptor 0.
  mailprep::StandardInput standardInput = mailprep::ClaimStandardInput();
  const std::string programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "mailprep";
  // With argc 0 both ends are argv, giving no parameters.
  const std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string title = mailprep::ApplicationTitle(programPath);
  if (mailprep::SessionDisplay() == mailprep::Display::kAbsent) {
    return mailprep::RunWithoutDisplay(programPath, title, parameters, standardInput);
  }
  return mailprep::RunInDisplayModule({programPath, title, parameters, standardInput});
}
