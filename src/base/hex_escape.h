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

// The text with each control byte (C0, DEL, and the C1 controls as UTF-8 writes them) as
// "\xHH": a value shown in our lines and boxes cannot drive the terminal or the box. Line
// breaks are control bytes too.
std::string WithControlBytesEscaped(std::string_view text);

}  // namespace mailprep
