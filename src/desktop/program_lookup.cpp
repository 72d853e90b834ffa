/*
 * Predicts, without starting anything, whether a client's program could be executed. CheckProgram
 * lists the paths execvp would try, takes the first that is an executable regular file and hands
 * it to CheckInterpreter, whose verdict is final: no later candidate is tried after it. The error
 * text counts only when the result is false, since it is filled in before the search begins.
 */
#include "desktop/program_lookup.h"

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/split_at.h"
#include "base/system_call_posix.h"

namespace mailprep {
namespace {

// What execvp searches when PATH is unset.
constexpr char kDefaultSearchPath[] = "/bin:/usr/bin";
// The kernel reads at most this much of a script's first line.
constexpr std::size_t kScriptLineBytes = 256;

bool CheckInterpreter(DesktopSystem& system, const std::string& path, std::string* error) {
  std::string start = system.ReadStart(path, kScriptLineBytes);
  if (!start.starts_with("#!")) return true;
  // The search starts past "#!", so blanks before the interpreter are skipped. "#! /bin/sh -e"
  // gives "/bin/sh", from index 3 to the next blank; "#!" followed at once by a line feed gives an
  // empty name, refused below.
  std::size_t first = start.find_first_not_of(" \t", 2);
  std::string interpreter;
  if (first != std::string::npos) {
    interpreter = start.substr(first, start.find_first_of(" \t\n", first) - first);
  }
  if (interpreter.empty()) {
    *error = ErrnoText(ENOEXEC);
    return false;
  }
  FileStatus status;
  std::string ignored;
  if (!system.Stat(interpreter, &status, &ignored)) {
    *error = ErrnoText(ENOENT);  // as the kernel reports a missing interpreter
    return false;
  }
  if (status.type != FileType::kRegular || !system.MayExecute(interpreter, &ignored)) {
    *error = ErrnoText(EACCES);
    return false;
  }
  return true;
}

}  // namespace

bool CheckProgram(DesktopSystem& system, const std::string& program, std::string* error) {
  std::vector<std::string> candidates;
  if (program.find('/') != std::string::npos) {
    candidates.push_back(program);
  } else if (!program.empty()) {
    // An empty field is the current folder, as for execvp.
    std::string searchPath = system.Variable("PATH").value_or(kDefaultSearchPath);
    for (std::string_view folder : SplitAt(searchPath, ':')) {
      candidates.push_back(folder.empty() ? program : std::string(folder).append("/") + program);
    }
  }
  *error = ErrnoText(ENOENT);
  for (const std::string& candidate : candidates) {
    FileStatus status;
    std::string ignored;
    if (!system.Stat(candidate, &status, &ignored)) continue;
    // EACCES outlasts later misses: one unusable match and nothing better reports denied access,
    // not a missing program.
    if (status.type != FileType::kRegular || !system.MayExecute(candidate, &ignored)) {
      *error = ErrnoText(EACCES);
      continue;
    }
    return CheckInterpreter(system, candidate, error);
  }
  return false;
}

}  // namespace mailprep
