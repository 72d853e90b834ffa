#pragma once

#include <span>
#include <string>
#include <vector>

namespace mailprep {

// The environment of this process with `settings` (NAME=value) put in place of the variables
// they name.
std::vector<std::string> EnvironmentWith(std::span<const std::string> settings);

// The texts as the NULL-ended pointer array exec and posix_spawn take; valid while `texts` is.
std::vector<char*> Pointers(std::vector<std::string>& texts);

enum class LaunchOutcome { kLaunched, kNotStarted };

struct LaunchResult {
  LaunchOutcome outcome;
  int error;  // the errno of a program that was not started; 0 when unknown
};

// Starts argv[0], searched on PATH, with the arguments as they are (no shell), the environment
// of this process plus the NAME=value `settings`, standard streams on /dev/null and a session
// of its own. Returns once the program has been executed or has failed to be: it is never
// waited for, and is not left as our child (a launcher that found no running client stays
// until the user quits it, and would hold a caller's pipes open).
LaunchResult LaunchDetached(std::span<const std::string> argv,
                            std::span<const std::string> settings);

}  // namespace mailprep
