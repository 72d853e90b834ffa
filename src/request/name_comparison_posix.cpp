#include <algorithm>
#include <cstddef>

#include "base/ascii_case.h"
#include "request/name_comparison.h"

namespace mailprep {
namespace {

unsigned char FoldByte(unsigned char byte) {
  return static_cast<unsigned char>(FoldAsciiCase(static_cast<char>(byte)));
}

}  // namespace

// Only ASCII letters fold: the names of a request are ASCII, and other bytes carry no letter
// case that this platform could agree on.
bool NameLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;  // the usual case: names written alike
    x = FoldByte(x);
    y = FoldByte(y);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace mailprep
