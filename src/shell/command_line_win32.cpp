#include "shell/command_line_win32.h"

#include <windows.h>

namespace mailprep {
namespace {

bool IsSeparator(char byte) {
  auto value = static_cast<unsigned char>(byte);
  return value >= 1 && value <= 32;
}

// One character of the ANSI code page: a double-byte character is never cut, and its second
// byte is never taken for a quote or a separator.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  return IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  // The command line ends at its first NUL, as the system's text does.
  commandLine = commandLine.substr(0, commandLine.find('\0'));
  std::vector<std::string> tokens;
  std::size_t at = 0;
  for (;;) {
    for (;;) {
      while (at < commandLine.size() && IsSeparator(commandLine[at])) ++at;
      if (commandLine.substr(at, 2) != "\"\"") break;
      at += 2;
    }
    if (at == commandLine.size()) return tokens;
    std::string token;
    bool quoted = false;
    while (at < commandLine.size() && (quoted || !IsSeparator(commandLine[at]))) {
      if (commandLine[at] == '"') {
        quoted = !quoted;
        ++at;
        continue;
      }
      std::size_t length = CharacterLength(commandLine, at);
      token.append(commandLine.substr(at, length));
      at += length;
    }
    tokens.push_back(std::move(token));
  }
}

std::vector<std::string> CommandLineParameters() {
  std::vector<std::string> tokens = SplitCommandLine(GetCommandLineA());
  if (!tokens.empty()) tokens.erase(tokens.begin());
  return tokens;
}

}  // namespace mailprep
