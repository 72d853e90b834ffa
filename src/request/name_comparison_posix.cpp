#include <algorithm>

#include "request/name_comparison.h"

namespace mailprep {
namespace {

unsigned char FoldAsciiCase(char c) {
  auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

}  // namespace

// Only ASCII letters fold: the names of a request are ASCII, and other bytes carry no letter
// case that this platform could agree on.
bool NameLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return FoldAsciiCase(x) < FoldAsciiCase(y);
  });
}

}  // namespace mailprep
