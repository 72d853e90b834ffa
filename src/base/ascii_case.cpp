/*
 * Compares two texts byte by byte after folding ASCII capitals; texts of unequal length never
 * match.
 */
#include "base/ascii_case.h"

#include <algorithm>

namespace mailprep {

bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [](char a, char b) { return FoldAsciiCase(a) == FoldAsciiCase(b); });
}

}  // namespace mailprep
