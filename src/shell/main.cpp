#include <string>
#include <vector>

#include "intake/posix_control_files.h"
#include "shell/application_title.h"
#include "shell/console_shell.h"

int main(int argc, char** argv) {
  mailprep::StandardInput standardInput = mailprep::ClaimStandardInput();
  std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string title = mailprep::ApplicationTitle(argc > 0 ? argv[0] : "mailprep");
  return mailprep::RunWithoutDisplay(title, parameters, standardInput);
}
