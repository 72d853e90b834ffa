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
  EXPECT_EQ(FoldAsciiCase('\xC4'), '\xC4');
}

TEST(AsciiCase, EqualsIgnoringAsciiCase) {
  struct Row {
    std::string_view label, left, right;
    bool equal;
  };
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
