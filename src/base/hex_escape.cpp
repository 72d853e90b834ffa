#include "base/hex_escape.h"

namespace mailprep {

std::array<char, 2> UpperHexDigits(unsigned char byte) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  return {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
}

void AppendHexEscaped(std::string& out, std::string_view prefix, unsigned char byte) {
  const std::array<char, 2> digits = UpperHexDigits(byte);
  out.append(prefix).append(digits.data(), digits.size());
}

}  // namespace mailprep
