// The Windows shell's pieces that stand on the system's own text services and windows.

#include <gtest/gtest.h>
#include <windows.h>

#include "request/name_comparison.h"
#include "shell/win32_shell.h"

namespace mailprep {
namespace {

TEST(Win32NameComparison, MatchesIgnoringCaseAndOrdersEitherWay) {
  struct Row {
    const char* label;
    std::string a;
    std::string b;
    bool match;
  };
  const Row rows[] = {
      {"same name", "to0", "to0", true},
      {"capitals match", "TO0", "to0", true},
      {"mixed case matches", "ToName-1", "toname-1", true},
      {"an accented capital matches its small letter", "\xC9t\xC9", "\xE9t\xE9", true},
      {"a longer name is another name", "to", "toname0", false},
      {"different names", "bcc0", "cc0", false},
      {"a blank belongs to the name", "to0 ", "to0", false},
      {"digits count", "to1", "to10", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const int forth = CompareNames(row.a, row.b);
    const int back = CompareNames(row.b, row.a);
    EXPECT_EQ(forth == 0, row.match);
    EXPECT_EQ(back == 0, row.match);
    EXPECT_EQ(forth<0, back> 0);
  }
}

TEST(Win32ApplicationTitle, FollowsTheProgramFilesName) {
  struct Row {
    const char* label;
    std::string modulePath;
    std::string title;
  };
  const Row rows[] = {
      {"capitals lowered after the first", "C:\\Tools\\MAILER.EXE", "Mailer"},
      {"cut at the first dot", "C:\\Tools\\mail.tool.exe", "mail"},
      {"no folder", "mailprep.exe", "mailprep"},
      {"a dot in a folder name does not count", "C:\\My.Tools\\Send", "Send"},
      {"slash is no separator", "C:\\a/B\\X/Y.EXE", "X/y"},
      {"OEM bytes become ANSI (437: 0x90 is \xC9)", "C:\\T\\\x90T\x90.EXE", "\xC9t\xE9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(TitleFromModulePath(row.modulePath), row.title);
  }
}

// Top-level windows of this thread, destroyed with the fixture.
class Win32WindowsTest : public ::testing::Test {
 protected:
  HWND Create(bool visible, bool enabled) {
    HWND window = CreateWindowExA(0, "STATIC", "test", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    if (visible) (void)ShowWindow(window, SW_SHOWNOACTIVATE);
    if (!enabled) (void)EnableWindow(window, FALSE);
    windows_.push_back(window);
    return window;
  }
  void TearDown() override {
    for (HWND window : windows_) (void)DestroyWindow(window);
  }

 private:
  std::vector<HWND> windows_;
};

TEST_F(Win32WindowsTest, DisablesVisibleEnabledWindowsAndEnablesThoseThatRemain) {
  HWND shown = Create(true, true);
  HWND closedMeanwhile = Create(true, true);
  HWND hidden = Create(false, true);
  HWND alreadyDisabled = Create(true, false);

  Win32ApplicationWindows windows;
  std::unique_ptr<DisabledWindows> disabled = windows.DisableAll();
  EXPECT_FALSE(IsWindowEnabled(shown));
  EXPECT_FALSE(IsWindowEnabled(closedMeanwhile));
  EXPECT_TRUE(IsWindowEnabled(hidden)) << "a hidden window is left alone";

  ASSERT_TRUE(DestroyWindow(closedMeanwhile));
  disabled.reset();
  EXPECT_TRUE(IsWindowEnabled(shown));
  EXPECT_TRUE(IsWindowEnabled(hidden));
  EXPECT_FALSE(IsWindowEnabled(alreadyDisabled)) << "only what was disabled is enabled again";
}

}  // namespace
}  // namespace mailprep
