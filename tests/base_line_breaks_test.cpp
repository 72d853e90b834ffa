/*
 * Checks that line breaks turn into blanks, with CR LF counted as one break.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/line_breaks.h"

namespace mailprep {
namespace {

TEST(LineBreaks, EachBreakBecomesOneBlank) {
  struct Row {
    std::string_view label, text, expected;
  };
  // "a\n\rb" gives two blanks because only CR followed by LF forms a pair; the reverse order does
  // not.
  const Row rows[] = {
      {"CR LF", "a\r\nb", "a b"},
      {"lone CR", "a\rb", "a b"},
      {"lone LF", "a\nb", "a b"},
      {"LF CR is two breaks", "a\n\rb", "a  b"},
      {"trailing break kept as a blank", "a\r\n", "a "},
      {"no break", "plain", "plain"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(LineBreaksAsBlanks(row.text), row.expected);
  }
}

}  // namespace
}  // namespace mailprep
