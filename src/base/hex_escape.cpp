/*
 * Turns bytes into visible hex escapes, one at a time or over a whole text in a single pass.
 */
#include "base/hex_escape.h"

namespace mailprep {

void AppendHexEscaped(std::string& out, std::string_view prefix, unsigned char byte) {
  const std::array<char, 2> digits = UpperHexDigits(byte);
  out.append(prefix).append(digits.data(), digits.size());
}

std::string WithControlBytesEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // A C1 control takes two bytes, so both are tested: C2 85 becomes "\xC2\x85", while C2 A9
    // passes through unchanged. The size check comes first, for a C2 that ends the text.
    const bool c1 = byte == 0xC2 && at + 1 < text.size() &&
                    static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if (c1) {
      AppendHexEscaped(out, "\\x", byte);
      AppendHexEscaped(out, "\\x", static_cast<unsigned char>(text[++at]));
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHexEscaped(out, "\\x", byte);
    } else {
      out += text[at];
    }
  }
  return out;
}

}  // namespace mailprep
