#include <gtest/gtest.h>

#include <string>

#include "base/hex_escape.h"

namespace mailprep {
namespace {

TEST(HexEscape, TwoUpperCaseDigitsBehindThePrefix) {
  EXPECT_EQ(UpperHexDigits(0x00), (std::array<char, 2>{'0', '0'}));
  EXPECT_EQ(UpperHexDigits(0xAF), (std::array<char, 2>{'A', 'F'}));
  EXPECT_EQ(UpperHexDigits(0xFF), (std::array<char, 2>{'F', 'F'}));
  std::string out = "a";
  AppendHexEscaped(out, "\\x", 0x0A);
  AppendHexEscaped(out, "%", 0xC3);
  EXPECT_EQ(out, "a\\x0A%C3");
}

}  // namespace
}  // namespace mailprep
