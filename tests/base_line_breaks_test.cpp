#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/line_breaks.h"

namespace mailprep {
namespace {

TEST(LineBreaks, EachBreakIsWrittenAsAsked) {
  struct Row {
    std::string_view label, text, lineBreak, expected;
  };
  const Row rows[] = {
      {"CR LF as a blank", "a\r\nb", " ", "a b"},
      {"lone CR as a blank", "a\rb", " ", "a b"},
      {"lone LF as a blank", "a\nb", " ", "a b"},
      {"LF CR is two breaks", "a\n\rb", " ", "a  b"},
      {"trailing break kept", "a\r\n", " ", "a "},
      {"leading break kept", "\na", " ", " a"},
      {"no break", "plain", " ", "plain"},
      {"empty", "", " ", ""},
      {"every kind as LF", "a\r\nb\rc\nd", "\n", "a\nb\nc\nd"},
      {"every kind as CR LF", "a\r\nb\rc\nd", "\r\n", "a\r\nb\r\nc\r\nd"},
      {"CR CR LF is two breaks", "a\r\r\nb", "\n", "a\n\nb"},
      {"NUL bytes are text", std::string_view("a\0\nb", 4), "\n", std::string_view("a\0\nb", 4)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(WithLineBreaks(row.text, row.lineBreak), row.expected);
  }
  std::string out = "caption: ";
  AppendWithLineBreaks(out, "x\ny", " ");
  EXPECT_EQ(out, "caption: x y");
}

}  // namespace
}  // namespace mailprep
