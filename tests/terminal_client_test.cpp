// A terminal client run in the foreground on our terminal: we wait for it, so how it ended is
// known, and a failure is not taken for a hand-off.

#include "desktop/linux/terminal_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mailprep {
namespace {

TEST(TerminalClient, ForegroundRunTellsHowTheClientEnded) {
  struct Row {
    const char* label;
    std::vector<std::string> argv;
    ForegroundRun result;
    std::string error;
  };
  const Row rows[] = {
      {"ends with status 0", {"sh", "-c", "exit 0"}, ForegroundRun::kSucceeded, ""},
      {"ends with status 1", {"sh", "-c", "exit 1"}, ForegroundRun::kFailed, "exit status 1"},
      {"ends with status 3", {"sh", "-c", "exit 3"}, ForegroundRun::kFailed, "exit status 3"},
      {"ended by a signal",
       {"sh", "-c", "kill -TERM $$"},
       ForegroundRun::kFailed,
       "ended by signal Terminated"},
      {"not found",
       {"mailprep-test-no-such-client"},
       ForegroundRun::kNotStarted,
       "No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string error;
    EXPECT_EQ(RunInForeground(row.argv, {}, &error), row.result);
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
}  // namespace mailprep
