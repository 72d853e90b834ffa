#pragma once

#include <array>
#include <string>
#include <string_view>

namespace mailprep {

// The byte as two upper-case hex digits, as escapes and percent-encoding write it.
constexpr std::array<char, 2> UpperHexDigits(unsigned char byte) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  return {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
}

// Appends the prefix (such as "\\x" or "%") and the byte's two hex digits.
void AppendHexEscaped(std::string& out, std::string_view prefix, unsigned char byte);

}  // namespace mailprep
