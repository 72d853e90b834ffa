/*
 * Cuts a path down to its last component, returned as a view into the caller's text, which must
 * outlive it.
 */
#include "base/path_name.h"

#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#endif

namespace mailprep {

std::string_view LastPathComponent(std::string_view path, char separator) {
  auto last = path.rfind(separator);
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::string_view FileNamePart(std::string_view path) {
#ifdef _WIN32
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\' || path[i] == ':') {
      start = i + 1;
    } else if (IsDBCSLeadByte(static_cast<BYTE>(path[i]))) {
      // Steps over the trail byte, which can have the value of '\\' and would cut the name inside
      // a character.
      ++i;
    }
  }
  return path.substr(start);
#else
  return LastPathComponent(path);
#endif
}

}  // namespace mailprep
