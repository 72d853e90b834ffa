#pragma once

// UTF-8 read one character at a time, by the standard's rule for well-formed sequences.

#include <cstddef>
#include <string_view>

namespace mailprep {

struct Utf8Character {
  char32_t codePoint = 0;
  // The sequence's bytes; 0 when no well-formed one starts here: a stray continuation byte, a
  // sequence cut short, an overlong form, a surrogate or a value past U+10FFFF.
  std::size_t length = 0;
};

// The character whose sequence starts at `index` (< text.size()).
Utf8Character Utf8CharacterAt(std::string_view text, std::size_t index);

// A byte that carries on a sequence rather than starting one.
constexpr bool IsUtf8ContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace mailprep
