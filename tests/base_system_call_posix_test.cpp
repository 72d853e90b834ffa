// The Linux side's one layer of system calls: a signal's interruption retried, a descriptor
// closed once by its last owner, a child's end told, errno as text.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/system_call_posix.h"

namespace mailprep {
namespace {

// F_GETFD changes nothing and fails on a closed descriptor. The kernel reuses numbers, so the
// answer means something only while nothing else has been opened since.
bool IsOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

// Both ends of a new pipe, each with its owner.
std::pair<OwnedDescriptor, OwnedDescriptor> Pipe() {
  // EXPECT is used because ASSERT returns without a value, which a function with a result cannot
  // do.
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return {OwnedDescriptor(ends[0]), OwnedDescriptor(ends[1])};
}

TEST(OwnedDescriptor, ClosesWhenItsOwnerGoes) {
  auto [read, write] = Pipe();
  // The number is kept apart, since the owner answers -1 once it has released it.
  const int descriptor = read.Get();
  {
    const OwnedDescriptor owner(read.Release());
    EXPECT_EQ(read.Get(), -1);
    EXPECT_TRUE(IsOpen(descriptor));
  }
  EXPECT_FALSE(IsOpen(descriptor));
}

TEST(OwnedDescriptor, MovedOwnershipClosesOnceByTheLastOwner) {
  auto [read, write] = Pipe();
  const int descriptor = read.Get();
  {
    // Declared outside the inner block so that it outlives the first owner, whose end must not
    // close the descriptor.
    OwnedDescriptor last;
    {
      OwnedDescriptor first(std::move(read));
      EXPECT_FALSE(read.IsOpen());
      last = std::move(first);
      EXPECT_FALSE(first.IsOpen());
    }
    // The first owner has gone without closing what it no longer holds.
    EXPECT_TRUE(IsOpen(descriptor));
    EXPECT_EQ(last.Get(), descriptor);
  }
  EXPECT_FALSE(IsOpen(descriptor));
}

TEST(OwnedDescriptor, AssignmentClosesWhatWasHeldBefore) {
  auto [read, write] = Pipe();
  // The write end's number is noted before the assignment, which must close it and then take over
  // the read end.
  const int before = write.Get();
  write = std::move(read);
  EXPECT_FALSE(IsOpen(before));
  EXPECT_TRUE(write.IsOpen());
}

TEST(OwnedDescriptor, ReleasedIsLeftOpen) {
  auto [read, write] = Pipe();
  int descriptor = -1;
  {
    OwnedDescriptor owner(std::move(read));
    descriptor = owner.Release();
  }
  EXPECT_TRUE(IsOpen(descriptor));
  // Nobody owns the descriptor after Release(), so the test closes it itself.
  EXPECT_EQ(CloseDescriptor(descriptor), 0);
  EXPECT_FALSE(IsOpen(descriptor));
}

TEST(OwnedDescriptor, CloseGivesTheErrnoAndClosesOnlyOnce) {
  auto [read, write] = Pipe();
  EXPECT_EQ(read.Close(), 0);
  EXPECT_EQ(read.Close(), 0);  // nothing held any more: nothing closed
  // No descriptor is expected to be open under the number 1048576, so close fails and its errno
  // must come back.
  EXPECT_EQ(OwnedDescriptor(1 << 20).Close(), EBADF);
  EXPECT_EQ(CloseDescriptor(-1), EBADF);
}

TEST(RetryOnInterrupt, CallsAgainAfterASignal) {
  struct sigaction counting {
  }, old{};
  // Static because a lambda can serve as a signal handler only if it captures nothing.
  static std::atomic<int> caught{0};
  counting.sa_handler = [](int) { ++caught; };
  sigemptyset(&counting.sa_mask);  // no SA_RESTART: the kernel gives the call EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &counting, &old), 0);
  auto [read, write] = Pipe();
  std::atomic<int> calls{0};
  // Taken here, in the thread that will read, so that pthread_kill interrupts that read and not
  // the helper thread.
  const pthread_t reader = ::pthread_self();
  std::thread interrupter([&, writeEnd = write.Get()] {
    // Signals until one has come while the read waited, then the byte it waits for.
    while (calls.load() < 2) {
      ::pthread_kill(reader, SIGUSR1);
      // Gives the reader time to enter read(). A signal that comes before that is caught but
      // interrupts nothing, so the loop sends another.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(::write(writeEnd, "x", 1), 1);
  });
  char byte = 0;
  // The pipe is empty, so call 1 waits until a signal ends it with EINTR. Call 2 raises the count
  // to 2, which ends the helper's loop and brings the byte.
  const ssize_t got = RetryOnInterrupt([&] {
    ++calls;
    return ::read(read.Get(), &byte, 1);
  });
  // Joined before the old handler returns: a late SIGUSR1 under the default action would end the
  // test process.
  interrupter.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(byte, 'x');
  EXPECT_GE(calls.load(), 2);
  EXPECT_GE(caught.load(), 1);
}

TEST(RetryOnInterrupt, GivesAnyOtherFailureAtOnce) {
  int calls = 0;
  EXPECT_EQ(RetryOnInterrupt([&] {
              ++calls;
              errno = EBADF;
              return -1;
            }),
            -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(calls, 1);
}

TEST(WaitForChild, TellsHowTheChildEnded) {
  struct Row {
    const char* label;
    // Must not return, or the forked child would carry on with the parent's test. The rows
    // therefore end in _exit, which also skips the exit handlers and buffers copied from the
    // parent.
    void (*child)();
    bool exited;
    int exitStatus;
    int signal;
  };
  const Row rows[] = {
      {"exit status 0", [] { ::_exit(0); }, true, 0, 0},
      {"exit status 3", [] { ::_exit(3); }, true, 3, 0},
      {"ended by a signal",
       [] {
         ::raise(SIGTERM);
         ::_exit(0);
       },
       false, 0, SIGTERM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) row.child();
    const ChildEnd end = WaitForChild(child);
    EXPECT_EQ(end.error, 0);
    EXPECT_EQ(end.exited, row.exited);
    EXPECT_EQ(end.exitStatus, row.exitStatus);
    EXPECT_EQ(end.signal, row.signal);
  }
}

TEST(WaitForChild, GivesTheErrnoForNoChildOfOurs) {
  // The parent process exists but is no child of this one, so waiting for it fails with ECHILD.
  EXPECT_EQ(WaitForChild(::getppid()).error, ECHILD);
}

// A FIFO with no writer would keep a plain open waiting: it is refused at once.
TEST(ReadRegularFile, ReadsARegularFileWholeAndNothingElse) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char folderTemplate[] = "/tmp/mailprep-read.XXXXXX";
  ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is read.
  std::ofstream(folder + "/file") << "one\ntwo";
  std::ofstream(folder + "/empty");
  ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
  struct Row {
    const char* label;
    std::string path;
    std::size_t mostBytes;
    std::optional<std::string> expected;
  };
  // "one\ntwo" is 7 bytes long. A limit of 8 lets it through and a limit of 7 refuses it, so a
  // file must be smaller than the limit. An empty file gives an empty text, which differs from no
  // result.
  const Row rows[] = {
      {"a file", folder + "/file", SIZE_MAX, "one\ntwo"},
      {"an empty file", folder + "/empty", SIZE_MAX, ""},
      {"a file just under the limit", folder + "/file", 8, "one\ntwo"},
      {"a file at the limit", folder + "/file", 7, std::nullopt},
      {"a FIFO", folder + "/fifo", SIZE_MAX, std::nullopt},
      {"a folder", folder, SIZE_MAX, std::nullopt},
      {"nothing", folder + "/missing", SIZE_MAX, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ReadRegularFile(row.path, row.mostBytes), row.expected);
  }
  // The entries go first, because rmdir removes only an empty folder.
  for (const char* name : {"/file", "/empty", "/fifo"}) ::unlink((folder + name).c_str());
  ::rmdir(folder.c_str());
}

TEST(ErrnoText, IsTheSystemsTextAfterWhatFailed) {
  EXPECT_EQ(ErrnoText(ENOENT), "No such file or directory");
  EXPECT_EQ(ErrnoText("/run/user/1000/mailprep", EACCES),
            "/run/user/1000/mailprep: Permission denied");
}

}  // namespace
}  // namespace mailprep
