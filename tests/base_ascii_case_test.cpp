/*
 * Checks the ASCII-only character helpers: folding, the letter and digit classes, and comparison
 * without regard to case. The rows sit on the edges of each range and add bytes above 0x7F, which
 * must stay as they are and belong to no class.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "base/ascii_case.h"

namespace mailprep {
namespace {

TEST(AsciiCase, FoldsOnlyTheAsciiCapitals) {
  EXPECT_EQ(FoldAsciiCase('A'), 'a');
  EXPECT_EQ(FoldAsciiCase('Z'), 'z');
  EXPECT_EQ(FoldAsciiCase('a'), 'a');
  EXPECT_EQ(FoldAsciiCase('@'), '@');  // just below 'A'
  EXPECT_EQ(FoldAsciiCase('['), '[');  // just above 'Z'
  // A byte above 0x7F is negative where char is signed, and must still come back unchanged.
  EXPECT_EQ(FoldAsciiCase('\xC4'), '\xC4');
}

TEST(AsciiCase, ClassesHoldTheirAsciiRangesOnly) {
  struct Row {
    char c;
    bool lower, upper, digit;
  };
  const Row rows[] = {
      {'a', true, false, false},     {'z', true, false, false},     {'A', false, true, false},
      {'Z', false, true, false},     {'0', false, false, true},     {'9', false, false, true},
      {'`', false, false, false},  // just below 'a'
      {'{', false, false, false},  // just above 'z'
      {'@', false, false, false},  // just below 'A'
      {'[', false, false, false},  // just above 'Z'
      {'/', false, false, false},  // just below '0'
      {':', false, false, false},  // just above '9'
      {'\xE4', false, false, false}, {'\xC4', false, false, false}, {'\0', false, false, false},
  };
  for (const Row& row : rows) {
    // The cast through unsigned char labels a failing '\xE4' as 228, not as a negative number.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(row.c)));
    EXPECT_EQ(IsAsciiLower(row.c), row.lower);
    EXPECT_EQ(IsAsciiUpper(row.c), row.upper);
    EXPECT_EQ(IsAsciiLetter(row.c), row.lower || row.upper);
    EXPECT_EQ(IsAsciiDigit(row.c), row.digit);
  }
}

TEST(AsciiCase, EqualsIgnoringAsciiCase) {
  struct Row {
    std::string_view label, left, right;
    bool equal;
  };
  // 0xC4 and 0xE4 differ by 0x20, just as 'A' and 'a' do, so a comparison that merely ignored that
  // bit would wrongly call them equal.
  const Row rows[] = {
      {"same", "mutt", "mutt", true},
      {"case differs", "Thunderbird", "tHUNDERBIRD", true},
      {"lengths differ", "kmail", "kmail2", false},
      {"letters differ", "mutt", "mott", false},
      {"non-ASCII does not fold", "\xC4", "\xE4", false},
      {"both empty", "", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(EqualsIgnoringAsciiCase(row.left, row.right), row.equal);
  }
}

}  // namespace
}  // namespace mailprep
