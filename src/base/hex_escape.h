#pragma once

#include <array>
#include <string>
#include <string_view>

namespace mailprep {

// The byte as two upper-case hex digits, as escapes and percent-encoding write it.
std::array<char, 2> UpperHexDigits(unsigned char byte);

// Appends the prefix (such as "\\x" or "%") and the byte's two hex digits.
void AppendHexEscaped(std::string& out, std::string_view prefix, unsigned char byte);

}  // namespace mailprep
