#pragma once

#include <span>
#include <string>
#include <vector>

namespace mailprep {

// A command line and its environment (this process's, with the NAME=value `settings` put in
// place of the variables they name) as exec and posix_spawn take them.
class SpawnArguments {
 public:
  SpawnArguments(std::span<const std::string> argv, std::span<const std::string> settings);
  SpawnArguments(const SpawnArguments&) = delete;  // the pointers point into the texts
  SpawnArguments& operator=(const SpawnArguments&) = delete;

  const char* Program() const { return argumentPointers_[0]; }
  char* const* Arguments() const { return argumentPointers_.data(); }
  char* const* Environment() const { return environmentPointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<std::string> environment_;
  std::vector<char*> argumentPointers_;
  std::vector<char*> environmentPointers_;
};

// Starts argv[0], searched on PATH, with the arguments as they are (no shell), the environment
// of this process plus the NAME=value `settings`, standard streams on /dev/null and a session
// of its own. Returns once the program has been executed or has failed to be: it is never
// waited for, and is not left as our child (a launcher that found no running client stays
// until the user quits it, and would hold a caller's pipes open). False, with `error`, when it
// was not started. `handed`, unless -1, is a descriptor of ours the program gets as its 3.
bool LaunchDetached(std::span<const std::string> argv, std::span<const std::string> settings,
                    std::string* error, int handed = -1);

// The folder of the running program file, or "." when it cannot be read.
std::string ProgramFolder();

}  // namespace mailprep
