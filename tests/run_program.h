#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

extern char** environ;

namespace mailprep {

// The dry run's lines around the fields of a one-shot hand-off, without a window (ui=0).
inline constexpr char kLogon[] = "logon ui=0 profile=\"\" password=\"\" flags=3\n";
inline constexpr char kSend[] = "send session=1 ui=0 flags=8\n";
inline constexpr char kLogoff[] = "logoff session=1 ui=0 flags=0\n";

struct ProgramRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// How the built program is started. The environment is ours with the changes given (a
// nullopt value removes a variable), or only the changes given when `cleanEnvironment`;
// without a display unless a test sets one. Standard input is `input`, or closed.
struct ProgramStart {
  std::vector<std::string> arguments;
  std::map<std::string, std::optional<std::string>> environment = {
      {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  bool cleanEnvironment = false;
  std::string input;
  bool closedInput = false;
  std::string outputPath;         // standard output written there (/dev/full, say) instead of kept
  bool outputReaderGone = false;  // standard output a pipe whose reading end is closed
  std::string program = MAILPREP_PROGRAM;
  std::string workingFolder;
  std::optional<uid_t> user;  // run as this user (the test must be root)
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

inline ProgramRun RunProgram(const ProgramStart& start) {
  TempFolder io;
  std::string inPath = io.Write("in", start.input);
  std::string outPath = (io.path() / "out").string();
  std::string errPath = (io.path() / "err").string();

  std::map<std::string, std::string> variables;
  for (char** entry = environ; !start.cleanEnvironment && *entry != nullptr; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : start.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> environmentTexts;
  for (const auto& [name, value] : variables) environmentTexts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::vector<std::string> argumentTexts = {start.program};
  argumentTexts.insert(argumentTexts.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  ProgramRun run;
  pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    int out = ::open(start.outputPath.empty() ? outPath.c_str() : start.outputPath.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    int pipeEnds[2];
    if (start.outputReaderGone && (::pipe(pipeEnds) != 0 || ::close(pipeEnds[0]) != 0 ||
                                   ::dup2(pipeEnds[1], STDOUT_FILENO) < 0)) {
      ::_exit(126);
    }
    if (start.closedInput) {
      ::close(STDIN_FILENO);
    } else {
      int in = ::open(inPath.c_str(), O_RDONLY);
      if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) ::_exit(126);
    }
    if (!start.workingFolder.empty() && ::chdir(start.workingFolder.c_str()) != 0) ::_exit(126);
    if (start.user &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(*start.user, *start.user, *start.user) != 0 ||
         ::setresuid(*start.user, *start.user, *start.user) != 0)) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.out = ReadWholeFile(outPath);
  run.err = ReadWholeFile(errPath);
  return run;
}

}  // namespace mailprep
