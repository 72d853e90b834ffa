/*
 * Checks that splitting keeps empty fields, so a text with n delimiters gives n + 1 fields.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "base/split_at.h"

namespace mailprep {
namespace {

TEST(SplitAt, GivesEveryFieldBetweenTheDelimitersEmptyOnesIncluded) {
  struct Row {
    std::string_view label, text;
    std::vector<std::string_view> fields;
  };
  // "/bin::/usr/bin" holds two colons and gives three fields, the middle one empty. The empty text
  // gives one empty field, not none.
  const Row rows[] = {
      {"one field", "/usr/bin", {"/usr/bin"}},
      {"two fields", "/usr/local/bin:/usr/bin", {"/usr/local/bin", "/usr/bin"}},
      {"empty text", "", {""}},
      {"delimiter alone", ":", {"", ""}},
      {"leading", ":/bin", {"", "/bin"}},
      {"trailing", "/bin:", {"/bin", ""}},
      {"two in a row", "/bin::/usr/bin", {"/bin", "", "/usr/bin"}},
      {"other bytes stay", "a;b c:d", {"a;b c", "d"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(SplitAt(row.text, ':'), row.fields);
  }
}

}  // namespace
}  // namespace mailprep
