#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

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

// posix_spawn's file actions and attributes, every call's result kept: the first failure stops
// the spawn, so that no program starts with less than it was meant to get.
class SpawnSetup {
 public:
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Descriptor `descriptor` of the program opened on `path`.
  void Open(int descriptor, const char* path, int flags);
  // Our `from` as the program's `to`.
  void Duplicate(int from, int to);
  // The program gets none of ours from `first` up.
  void CloseFrom(int first);
  void SignalMask(const sigset_t& signals);
  void SignalDefaults(const sigset_t& signals);
  void Flags(short flags);

  // 0, or the errno of the first call that failed.
  int Failure() const { return failure_; }
  // Starts argv[0], searched on PATH: 0, or the errno of the setup's failure or the spawn's.
  int Spawn(const SpawnArguments& arguments, pid_t* child) const;

 private:
  void Keep(int result);

  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actionsMade_ = false;
  bool attributesMade_ = false;
  int failure_ = 0;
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
