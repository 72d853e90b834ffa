/*
 * Checks the decoding of one UTF-8 character at a given index, and the test for continuation
 * bytes. Malformed input is told by a length of 0. The rows take the smallest and largest code
 * point of the longer forms and the sequences just outside what UTF-8 allows.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace mailprep {
namespace {

TEST(Utf8, CharacterAtReadsWellFormedSequencesAndNothingElse) {
  struct Row {
    const char* label;
    std::string text;
    std::size_t index;
    char32_t codePoint;  // read only when the length is not 0
    std::size_t length;
  };
  // C3 A9 gives 3 * 64 + 0x29 = 0xE9. E0 9F BF would give 0x7FF, which fits in two bytes, so it is
  // refused as overlong; F4 90 80 80 would give 0x110000, past the last code point. "\xE2" stands
  // apart from "a\xA8" because the escape would otherwise take the a as a hex digit.
  const Row rows[] = {
      {"ASCII", "a", 0, U'a', 1},
      {"NUL", std::string(1, '\0'), 0, 0, 1},
      {"DEL, the last byte of one", "\x7F", 0, 0x7F, 1},
      {"two bytes, the smallest", "\xC2\x80", 0, 0x80, 2},
      {"two bytes", "\xC3\xA9", 0, 0xE9, 2},
      {"two bytes, the largest", "\xDF\xBF", 0, 0x7FF, 2},
      {"three bytes, the smallest", "\xE0\xA0\x80", 0, 0x800, 3},
      {"three bytes, the line separator", "\xE2\x80\xA8", 0, 0x2028, 3},
      {"three bytes, just below the surrogates", "\xED\x9F\xBF", 0, 0xD7FF, 3},
      {"three bytes, just above the surrogates", "\xEE\x80\x80", 0, 0xE000, 3},
      {"three bytes, the largest", "\xEF\xBF\xBF", 0, 0xFFFF, 3},
      {"four bytes, the smallest", "\xF0\x90\x80\x80", 0, 0x10000, 4},
      {"four bytes, the largest", "\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
      {"inside a text, later bytes left alone", "a\xC3\xA9\xFF", 1, 0xE9, 2},
      {"a stray continuation byte", "\x80", 0, 0, 0},
      {"the middle of a sequence", "\xC3\xA9", 1, 0, 0},
      {"two bytes cut short", "\xC3", 0, 0, 0},
      {"three bytes cut short", "\xE2\x80", 0, 0, 0},
      {"four bytes cut short", "\xF0\x90\x80", 0, 0, 0},
      {"a continuation byte missing",
       "\xE2"
       "a\xA8",
       0, 0, 0},
      {"overlong two bytes (C0)", "\xC0\x80", 0, 0, 0},
      {"overlong two bytes (C1)", "\xC1\xBF", 0, 0, 0},
      {"overlong three bytes", "\xE0\x9F\xBF", 0, 0, 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0, 0},
      {"the first surrogate", "\xED\xA0\x80", 0, 0, 0},
      {"the last surrogate", "\xED\xBF\xBF", 0, 0, 0},
      {"past U+10FFFF with F4", "\xF4\x90\x80\x80", 0, 0, 0},
      {"past U+10FFFF with F5", "\xF5\x80\x80\x80", 0, 0, 0},
      {"FF, never in UTF-8", "\xFF", 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Utf8Character character = Utf8CharacterAt(row.text, row.index);
    EXPECT_EQ(character.length, row.length);
    // With length 0 there is no character, so the code point is left unchecked.
    if (row.length != 0) {
      EXPECT_EQ(character.codePoint, row.codePoint);
    }
  }
}

TEST(Utf8, ContinuationBytesRunFrom80ToBF) {
  // Goes through all 256 byte values. Those from 0x80 up are negative where char is signed, which
  // a plain comparison with 0x80 would get wrong.
  for (int byte = 0; byte < 0x100; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(IsUtf8ContinuationByte(static_cast<char>(byte)), byte >= 0x80 && byte <= 0xBF);
  }
}

}  // namespace
}  // namespace mailprep
