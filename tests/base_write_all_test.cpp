#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/write_all.h"

namespace mailprep {
namespace {

TEST(WriteAll, WritesEveryByteThroughAFullPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text(1 << 20, 'x');  // more than a pipe holds: write() takes it in parts
  std::string read;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) read.append(buffer, got);
  });
  EXPECT_EQ(WriteAll(fds[1], text), 0);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(read, text);
}

TEST(WriteAll, GivesTheErrnoThatStoppedIt) {
  EXPECT_EQ(WriteAll(-1, "x"), EBADF);
  EXPECT_EQ(WriteAll(-1, ""), 0);  // nothing to write, nothing asked of the descriptor
}

}  // namespace
}  // namespace mailprep
