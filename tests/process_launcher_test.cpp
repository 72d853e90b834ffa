// Starting a program detached: a setup that cannot be made whole starts nothing and says why,
// as a program that cannot be found does.

#include "desktop/linux/process_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace mailprep {
namespace {

// No process has a descriptor this high: posix_spawn refuses to hand it on.
constexpr int kNoSuchDescriptor = 1 << 20;

TEST(LaunchDetached, SaysWhyTheProgramWasNotStarted) {
  struct Row {
    const char* label;
    std::vector<std::string> argv;
    int handed;
    bool started;
    std::string error;
  };
  const Row rows[] = {
      {"started", {"true"}, -1, true, ""},
      {"not found", {"mailprep-test-no-such-client"}, -1, false, "No such file or directory"},
      {"descriptor to hand on refused by the setup",
       {"true"},
       kNoSuchDescriptor,
       false,
       "Bad file descriptor"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string error;
    EXPECT_EQ(LaunchDetached(row.argv, {}, &error, row.handed), row.started);
    EXPECT_EQ(error, row.error);
  }
}

TEST(SpawnSetup, FirstFailureStopsTheSpawn) {
  SpawnSetup setup;
  EXPECT_EQ(setup.Failure(), 0);
  setup.Duplicate(kNoSuchDescriptor, 3);
  setup.Open(STDIN_FILENO, "/dev/null", O_RDONLY);  // fine, but the first failure stands
  EXPECT_EQ(setup.Failure(), EBADF);
  const std::vector<std::string> argv = {"true"};
  const SpawnArguments arguments(argv, {});
  pid_t child = -1;
  EXPECT_EQ(setup.Spawn(arguments, &child), EBADF);
  EXPECT_EQ(child, -1);  // nothing was started
}

}  // namespace
}  // namespace mailprep
