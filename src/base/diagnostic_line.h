#pragma once

#include <string>
#include <string_view>

namespace mailprep {

// A line of mailprep's own on standard error, which a script can tell from its client's:
// "mailprep: <text>" and a line feed.
inline std::string DiagnosticLine(std::string_view text) {
  std::string line = "mailprep: ";
  return line.append(text) += '\n';
}

}  // namespace mailprep
