#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

extern char** environ;

namespace mailprep {

struct ProgramRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// How the built program is started: its arguments, environment changes, and standard input
// (text, or closed when `closedInput`). Without a display unless the test sets one.
struct ProgramStart {
  std::vector<std::string> arguments;
  std::map<std::string, std::optional<std::string>> environment = {
      {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  std::string input;
  bool closedInput = false;
  std::string program = MAILPREP_PROGRAM;
  std::string workingFolder;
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
  for (char** entry = environ; *entry != nullptr; ++entry) {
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (start.closedInput) {
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!start.workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, start.workingFolder.c_str());
  }
  ProgramRun run;
  pid_t child = 0;
  if (posix_spawn(&child, start.program.c_str(), &actions, nullptr, argv.data(), envp.data()) ==
      0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadWholeFile(outPath);
  run.err = ReadWholeFile(errPath);
  return run;
}

}  // namespace mailprep
