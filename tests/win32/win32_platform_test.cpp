// The Windows shell's pieces that stand on the system's own text services and windows.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "request/name_comparison.h"
#include "shell/windowed_shell_win32.h"

namespace mailprep {
namespace {

// Each pair is compared in both directions. Which of two different names comes first is left open;
// the test only asks that swapping them flips the sign.
TEST(Win32NameComparison, MatchesIgnoringCaseAndOrdersEitherWay) {
  struct Row {
    const char* label;
    std::string a;
    std::string b;
    bool match;
  };
  // C9 and E9 are the capital and the small e with an acute accent in Windows-1252, so that row
  // needs more than ASCII case folding.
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
    // For equal names both sides are false. For different ones, exactly one direction may be
    // negative.
    EXPECT_EQ(forth<0, back> 0);
  }
}

TEST(Win32ApplicationTitle, FollowsTheProgramFilesName) {
  struct Row {
    const char* label;
    std::string modulePath;
    std::string title;
  };
  // The folder ends at the last backslash, the rest is cut at its first dot, and everything after
  // the first character is lowered. C:\a/B\X/Y.EXE thus becomes X/Y.EXE, then X/Y, then X/y. The
  // first character is kept as it is, so mail does not become Mail.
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
    // Shown without being activated, so the test does not take the focus.
    if (visible) (void)ShowWindow(window, SW_SHOWNOACTIVATE);
    if (!enabled) (void)EnableWindow(window, FALSE);
    windows_.push_back(window);
    return window;
  }
  // A window the test has already destroyed is still in the list; DestroyWindow then just fails,
  // and the result is ignored. Windows can be destroyed only by the thread that created them,
  // which is the one running the fixture.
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
  // Disabled before DisableAll runs, so it must not be enabled by the release either.
  HWND alreadyDisabled = Create(true, false);

  Win32ApplicationWindows windows;
  std::unique_ptr<DisabledWindows> disabled = windows.DisableAll();
  EXPECT_FALSE(IsWindowEnabled(shown));
  EXPECT_FALSE(IsWindowEnabled(closedMeanwhile));
  EXPECT_TRUE(IsWindowEnabled(hidden)) << "a hidden window is left alone";

  // Destroyed while the guard still remembers it, so the release has to cope with a handle that no
  // longer names a window.
  ASSERT_TRUE(DestroyWindow(closedMeanwhile));
  // Dropping the guard is what enables the windows again, so the checks on the restored state have
  // to come after it.
  disabled.reset();
  EXPECT_TRUE(IsWindowEnabled(shown));
  EXPECT_TRUE(IsWindowEnabled(hidden));
  EXPECT_FALSE(IsWindowEnabled(alreadyDisabled)) << "only what was disabled is enabled again";
}

std::string WindowText(HWND window) {
  char text[1024] = {};
  (void)GetWindowTextA(window, text, sizeof text);
  return text;
}

// Passed the address of the caller's HICON in lParam. Returning FALSE ends the enumeration at the
// first child with the icon style.
BOOL CALLBACK TakeIcon(HWND child, LPARAM lParam) {
  if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
  *reinterpret_cast<HICON*>(lParam) =
      reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
  return FALSE;
}

// The icon a message box shows, found among its static controls.
HICON BoxIcon(HWND box) {
  // Stays null if no child has the icon style, and the comparison with the system's error icon
  // then fails.
  HICON found = nullptr;
  (void)EnumChildWindows(box, TakeIcon, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The last-chance box runs on a thread of its own here, so that this one can read and answer it.
TEST(Win32LastChance, TaskModalErrorBoxWithoutOwnerAndStatusOne) {
  // The address is expected as zeros, two hex digits for each byte of a pointer: 8 digits in a
  // 32-bit build, 16 in a 64-bit one.
  const std::string address(2 * sizeof(void*), '0');
  struct Row {
    const char* label;
    std::exception_ptr failure;
    std::string text;
  };
  // A thrown int carries no message, so its text ends in an empty line and gets no lone full stop.
  const Row rows[] = {
      {"a message gets its full stop",
       std::make_exception_ptr(std::runtime_error("Window class not registered")),
       "Exception std::runtime_error in module " MAILPREP_TESTS_PROGRAM " at " + address +
           ".\r\nWindow class not registered.\r\n"},
      {"a message that has one keeps it", std::make_exception_ptr(std::logic_error("Stop.")),
       "Exception std::logic_error in module " MAILPREP_TESTS_PROGRAM " at " + address +
           ".\r\nStop.\r\n"},
      {"no message for a thrown number", std::make_exception_ptr(42),
       "Exception int in module " MAILPREP_TESTS_PROGRAM " at " + address + ".\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Atomic because the reporter thread writes them while this thread may be reading.
    std::atomic<HWND> ownWindow = nullptr;
    std::atomic<int> status = 0;
    std::thread reporter([&] {
      // A window of the failing thread: a task-modal box disables it while it is open.
      ownWindow = CreateWindowExA(0, "STATIC", "before", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50,
                                  50, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
      // Does not return until the box is answered, which the main thread does below.
      status = ReportLastChance(row.failure);
      EXPECT_TRUE(IsWindowEnabled(ownWindow)) << "enabled again after the box";
      (void)DestroyWindow(ownWindow);
    });
    HWND box = nullptr;
    // The box appears at some moment after the thread starts, so it is looked for by dialog class
    // and caption every 10 ms, for about 30 seconds at most.
    for (int tries = 0; box == nullptr && tries < 3000; ++tries) {
      box = FindWindowA("#32770", "Application Error");
      if (box == nullptr) Sleep(10);
    }
    ASSERT_NE(box, nullptr);
    // The box belongs to another thread, whose message loop answers this request while
    // ReportLastChance is still waiting.
    char text[1024] = {};
    (void)GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    EXPECT_EQ(std::string(text), row.text);
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr) << "no owner";
    // Without an owner to disable, a task-modal box disables the top-level windows of its own
    // thread, and this window stands for them.
    EXPECT_FALSE(IsWindowEnabled(ownWindow)) << "task-modal";
    EXPECT_EQ(BoxIcon(box), LoadIconA(nullptr, IDI_ERROR));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(box, IDOK)));
    // Also holds when the box has no such button: GetDlgItem then gives null, which is not a
    // visible window.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, IDCANCEL)));
    EXPECT_EQ(WindowText(GetDlgItem(box, IDOK)), "OK");
    (void)PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    // The click was only posted, so the box may still be open at this point. Joining waits for it
    // to close and for the status to be stored, and keeps the locals the thread refers to alive
    // until then.
    reporter.join();
    EXPECT_EQ(status.load(), 1);
  }
}

}  // namespace
}  // namespace mailprep
