/*
 * Checks that a growable text keeps its bytes and its closing NUL while it is appended to, moved
 * and assigned, and that a text moved from is empty and can be assigned again.
 */
#include "request/growable_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace mailprep {
namespace {

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  // The letters repeat every 23 bytes, which neither 7-byte pieces nor power-of-two sizes line up
  // with, so a lost or misplaced piece changes the text.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

void ExpectText(const GrowableText& text, const std::string& expected) {
  // The assertion leaves the helper on a mismatch, so the NUL is looked up only when the length is
  // known to be right.
  ASSERT_EQ(text.View(), expected);
  EXPECT_EQ(text.View().data()[expected.size()], '\0');
}

// Sizes on both sides of where a text moves out of the object, and out of the heap.
TEST(GrowableText, KeepsItsBytesAcrossEveryGrowthAndMove) {
  const std::size_t sizes[] = {0, 1, 37, 38, 39, 40, 4'096, (1u << 20) - 1, 1u << 20, 5u << 20};
  for (std::size_t size : sizes) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, size == 0 ? 1 : size}) {
      SCOPED_TRACE(std::to_string(size) + " in pieces of " + std::to_string(piece));
      const std::string expected = Pattern(size);
      GrowableText text;
      for (std::size_t at = 0; at < size; at += piece) {
        text.Append(std::string_view(expected).substr(at, piece));
      }
      ExpectText(text, expected);

      GrowableText moved(std::move(text));
      ExpectText(moved, expected);
      ExpectText(text, "");
      GrowableText other("short");
      other = std::move(moved);
      ExpectText(other, expected);
      ExpectText(moved, "");
      other.Append(" end", "!");
      ExpectText(other, expected + " end!");
      other.Assign("again");
      ExpectText(other, "again");
      text = std::move(other);
      ExpectText(text, "again");
    }
  }
}

}  // namespace
}  // namespace mailprep
