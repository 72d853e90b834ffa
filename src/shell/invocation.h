#pragma once

#include <string>
#include <vector>

#include "intake/control_files_posix.h"

namespace mailprep {

// What this run was started with, as the shell hands it down to the window or the console.
struct Invocation {
  std::string programPath;  // as started: argv[0]
  std::string title;        // the application title, from the program path
  std::vector<std::string> parameters;
  StandardInput standardInput = StandardInput::kOpen;
};

// From main's arguments; a start without argv[0] goes by the name "mailprep".
Invocation InvocationOf(int argc, const char* const* argv, StandardInput standardInput);

}  // namespace mailprep
