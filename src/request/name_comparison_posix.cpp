#include <cstddef>

#include "base/ascii_case.h"
#include "request/name_comparison.h"

namespace mailprep {

// Only ASCII letters fold: the names of a request are ASCII, and other bytes carry no letter
// case that this platform could agree on.
int CompareNames(std::string_view a, std::string_view b) {
  for (std::size_t index = 0; index < a.size() && index < b.size(); ++index) {
    const auto left = static_cast<unsigned char>(FoldAsciiCase(a[index]));
    const auto right = static_cast<unsigned char>(FoldAsciiCase(b[index]));
    if (left != right) return left < right ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace mailprep
