/*
 * Checks how the name at the end of a path is found, first with a separator the caller chooses and
 * then with the platform's own rule. The two differ on Windows, where FileNamePart also splits at
 * a colon.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "base/path_name.h"

namespace mailprep {
namespace {

TEST(PathName, LastPathComponentIsWhatFollowsTheLastSlash) {
  struct Row {
    std::string_view label, path, expected;
  };
  // A path that ends in its separator has an empty name; the folder before it is not given
  // instead.
  const Row rows[] = {
      {"plain name", "report.pdf", "report.pdf"},
      {"nested", "/home/u/docs/report.pdf", "report.pdf"},
      {"relative", "docs/a b.txt", "a b.txt"},
      {"ends in slash", "/tmp/dir/", ""},
      {"root file", "/x", "x"},
      {"empty", "", ""},
      {"backslash is a name byte", "a\\b", "a\\b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(LastPathComponent(row.path), row.expected);
  }
}

// Windows' module paths: neither '/' nor ':' separates there, and each byte is taken alone.
TEST(PathName, LastPathComponentBehindAnotherSeparator) {
  struct Row {
    std::string_view label, path, expected;
  };
  // In some double-byte code pages 0x5C can be the second byte of a character. The search ignores
  // that, so "\x95\\x.exe" is split after the 0x5C and gives "x.exe".
  const Row rows[] = {
      {"nested", "C:\\Tools\\MAILER.EXE", "MAILER.EXE"},
      {"no separator", "mailprep.exe", "mailprep.exe"},
      {"ends in one", "C:\\dir\\", ""},
      {"slash is a name byte", "C:\\a/b\\x/y.exe", "x/y.exe"},
      {"colon is a name byte", "C:\\dir\\a.txt:b.exe", "a.txt:b.exe"},
      {"a 0x5C trail byte separates too", "C:\\\x95\\x.exe", "x.exe"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(LastPathComponent(row.path, '\\'), row.expected);
  }
}

#ifndef _WIN32
TEST(PathName, FileNamePartFollowsTheLastSlashOnPosix) {
  EXPECT_EQ(FileNamePart("/srv/files/plan.odt"), "plan.odt");
  // Without a slash the whole text is the name, drive and backslashes included.
  EXPECT_EQ(FileNamePart("C:\\dir\\plan.odt"), "C:\\dir\\plan.odt");
  EXPECT_EQ(FileNamePart("dir/"), "");
}
#else
TEST(PathName, FileNamePartFollowsTheLastBackslashOrColonOnWindows) {
  EXPECT_EQ(FileNamePart("C:\\dir\\plan.odt"), "plan.odt");
  EXPECT_EQ(FileNamePart("C:plan.odt"), "plan.odt");
  EXPECT_EQ(FileNamePart("dir/plan.odt"), "dir/plan.odt");
  EXPECT_EQ(FileNamePart("C:\\dir\\"), "");
}
#endif

}  // namespace
}  // namespace mailprep
