#include "base/hex_escape.h"

namespace mailprep {

void AppendHexEscaped(std::string& out, std::string_view prefix, unsigned char byte) {
  const std::array<char, 2> digits = UpperHexDigits(byte);
  out.append(prefix).append(digits.data(), digits.size());
}

}  // namespace mailprep
