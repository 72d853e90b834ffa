#pragma once

#include <string_view>

namespace mailprep {

// Only 'A'..'Z' fold: other bytes carry no letter case every platform agrees on.
constexpr char FoldAsciiCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right);

}  // namespace mailprep
