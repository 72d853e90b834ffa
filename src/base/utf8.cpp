/*
 * Decodes one UTF-8 sequence strictly: the lead byte sets the length, each continuation byte adds
 * six bits, and the finished value is checked before it is returned.
 */
#include "base/utf8.h"

namespace mailprep {

Utf8Character Utf8CharacterAt(std::string_view text, std::size_t index) {
  auto lead = static_cast<unsigned char>(text[index]);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    return {lead, 1};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return {};
  }
  if (text.size() - index < length) return {};
  for (std::size_t next = 1; next < length; ++next) {
    char byte = text[index + next];
    if (!IsUtf8ContinuationByte(byte)) return {};
    value = (value << 6) | (static_cast<unsigned char>(byte) & 0x3F);
  }
  // Smallest value allowed for each length, which is the index: E0 80 80 decodes to 0, below
  // 0x800, so this overlong form is rejected.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {};
  }
  return {value, length};
}

}  // namespace mailprep
