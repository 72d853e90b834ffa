/*
 * Feeds control-file bytes from memory through the line splitter and compares the complete list of
 * lines that comes out. LinesOf does this for the splitter tests: a table of line rules repeated
 * under several chunk sizes, a sweep of each special mark through a line, and one very long line.
 * The InOutError test leaves the splitter aside and checks message texts and codes.
 */
#include "intake/control_file.h"

#include <gtest/gtest.h>

#include "memory_control_files.h"

namespace mailprep {
namespace {

// Copies each view into its own string before asking for the next line, so the result does not
// depend on how long Next keeps the viewed bytes.
std::vector<std::string> LinesOf(const std::string& bytes, std::size_t chunkSize) {
  MemoryControlFileSource source(bytes, chunkSize);
  ControlFileLines lines(source);
  std::vector<std::string> result;
  std::string_view line;
  while (lines.Next(line)) result.emplace_back(line);
  return result;
}

using Lines = std::vector<std::string>;

TEST(ControlFileLines, SplitsByTheLineRules) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Row {
    const char* label;
    std::string bytes;
    Lines expected;
  };
  // The row with a NUL gives its lengths, since a plain literal would stop there: 8 bytes go in, 7
  // come out without the LF.
  const Row rows[] = {
      {"empty file", "", {}},
      {"CR LF", "to:a\r\nsub:b\r\n", {"to:a", "sub:b"}},
      {"LF alone", "to:a\nsub:b\n", {"to:a", "sub:b"}},
      {"no final line end", "to:a\nsub:b", {"to:a", "sub:b"}},
      {"lone CR dropped inside a line", "to:a\rb\n", {"to:ab"}},
      {"CR alone does not end a line", "a\r\rb", {"ab"}},
      {"empty lines kept", "\n\r\nx\n", {"", "", "x"}},
      {"Ctrl-Z at the start ends the file", "to:a\n\x1asub:b\nbody:c\n", {"to:a"}},
      {"Ctrl-Z as first byte: no lines", "\x1ato:a\n", {}},
      {"Ctrl-Z after the last line", "bcc:x\x1a", {"bcc:x"}},
      {"Ctrl-Z inside a line ends its text", "to:a\x1bz\x1azzz\r\nsub:b\n", {"to:a\x1bz", "sub:b"}},
      {"byte-order mark passes through", bom + "to:a\n", {bom + "to:a"}},
      {"NUL and high bytes pass", std::string("to:a\0b\xe9\n", 8), {std::string("to:a\0b\xe9", 7)}},
  };
  for (const Row& row : rows) {
    // Tiny chunks separate CR from LF and cut up the byte-order mark; the lines must still equal
    // those from one big chunk.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(row.label) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(LinesOf(row.bytes, chunk), row.expected);
    }
  }
}

// A mark counts wherever it stands in a line: first, last, or anywhere between.
TEST(ControlFileLines, EachMarkCountsWhereverItStands) {
  for (std::size_t position = 0; position < 80; ++position) {
    SCOPED_TRACE(position);
    auto lineWith = [&](char mark) {
      std::string line(80, 'x');
      line[position] = mark;
      return line + "\nnext\n";
    };
    const std::string before(position, 'x');
    const std::string after(79 - position, 'x');
    EXPECT_EQ(LinesOf(lineWith('\n'), 4096), (Lines{before, after, "next"}));
    EXPECT_EQ(LinesOf(lineWith('\r'), 4096), (Lines{before + after, "next"}));
    // At position 0 the mark ends the file, so even "next" is lost; further on it only cuts its
    // own line.
    EXPECT_EQ(LinesOf(lineWith('\x1a'), 4096), position == 0 ? Lines{} : (Lines{before, "next"}));
  }
}

TEST(ControlFileLines, LineLongerThanAnyBufferArrivesWhole) {
  std::string longValue(300'000, 'x');
  longValue[123'456] = '\r';  // dropped
  Lines lines = LinesOf("body:" + longValue + "\nsub:s", 1 << 20);
  ASSERT_EQ(lines.size(), 2u);
  // Prefix plus value less the dropped CR: 300004 bytes.
  EXPECT_EQ(lines[0].size(), 5u + 300'000u - 1u);
  EXPECT_EQ(lines[0].find('\r'), std::string::npos);
  EXPECT_EQ(lines[1], "sub:s");
}

TEST(InOutError, MessagesByMeaning) {
  struct Row {
    IoFailure failure;
    int code;
    const char* message;
  };
  // In these rows only kOther shows its code in the text.
  const Row rows[] = {
      {IoFailure::kFileNotFound, 2, "File not found"},
      {IoFailure::kInvalidFilename, 20, "Invalid filename"},
      {IoFailure::kTooManyOpenFiles, 24, "Too many open files"},
      {IoFailure::kAccessDenied, 13, "File access denied"},
      {IoFailure::kOther, 11, "I/O error 11"},
      {IoFailure::kOther, 9, "I/O error 9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    InOutError error(row.failure, row.code);
    EXPECT_STREQ(error.what(), row.message);
    EXPECT_EQ(error.errorCode(), row.code);
  }
}

}  // namespace
}  // namespace mailprep
