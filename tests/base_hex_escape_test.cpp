/*
 * Checks how single bytes become two hex digits behind a prefix, and which bytes of a text are
 * escaped that way.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/hex_escape.h"

namespace mailprep {
namespace {

TEST(HexEscape, TwoUpperCaseDigitsBehindThePrefix) {
  // Small values keep their leading zero, so an escape has a fixed width.
  EXPECT_EQ(UpperHexDigits(0x00), (std::array<char, 2>{'0', '0'}));
  EXPECT_EQ(UpperHexDigits(0xAF), (std::array<char, 2>{'A', 'F'}));
  EXPECT_EQ(UpperHexDigits(0xFF), (std::array<char, 2>{'F', 'F'}));
  std::string out = "a";
  AppendHexEscaped(out, "\\x", 0x0A);
  AppendHexEscaped(out, "%", 0xC3);
  EXPECT_EQ(out, "a\\x0A%C3");
}

TEST(HexEscape, ControlBytesOfAValueAreEscapedAndNothingElse) {
  struct Row {
    const char* label;
    std::string text;
    std::string escaped;
  };
  // The length 7 keeps the NUL and the DEL behind it in the text. C2 9B is the control U+009B and
  // has both bytes escaped, while C2 A0 is a printable blank and stays.
  const Row rows[] = {
      {"plain", "r\xc3\xa9sum\xc3\xa9 C:\\a b.pdf", "r\xc3\xa9sum\xc3\xa9 C:\\a b.pdf"},
      {"a terminal title and a clear", "\x1b]0;x\x07\x1b[2J", "\\x1B]0;x\\x07\\x1B[2J"},
      {"line breaks, tab, NUL, DEL", std::string("a\r\n\tb\0\x7f", 7),
       "a\\x0D\\x0A\\x09b\\x00\\x7F"},
      {"C1 CSI as UTF-8",
       "\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},
      {"not C1: U+00A0", "\xc2\xa0", "\xc2\xa0"},
      {"a lone C2 at the end", "a\xc2", "a\xc2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(WithControlBytesEscaped(row.text), row.escaped);
  }
}

}  // namespace
}  // namespace mailprep
