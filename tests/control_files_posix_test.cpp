/*
 * Runs the POSIX opener against real files, pipes and locks and compares the bytes read, or the
 * failure's message, with what is expected. ReadOrFailure folds both outcomes into one string.
 * Cases that would change the test process for good, such as replacing standard input, lowering
 * the descriptor limit or giving up root, run inside InChild, which sends their result back as
 * text through a pipe.
 */
#include "intake/control_files_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "temp_folder.h"

namespace mailprep {
namespace {

constexpr uid_t kNobody = 65534;

// The whole content of a control file read through the opener, or the failure's message.
std::string ReadOrFailure(const std::string& name,
                          StandardInput standardInput = StandardInput::kOpen) {
  // An InOutError from opening, reading or closing ends up in the same catch.
  try {
    PosixControlFileOpener opener(standardInput);
    auto source = opener.Open(name);
    std::string content;
    char buffer[4096];
    while (std::size_t count = source->Read(buffer)) content.append(buffer, count);
    source->Close();
    return content;
  } catch (const InOutError& error) {
    return error.what();
  }
}

// Runs `work` in a forked child and gives back the text it produced.
std::string InChild(const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  pid_t child = ::fork();
  // The child leaves through _exit, so it neither carries on with the remaining tests nor runs
  // destructors of objects copied from the parent.
  if (child == 0) {
    ::close(channel[0]);
    std::string result = work();
    (void)!::write(channel[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string result;
  char buffer[256];
  // The pipe ends only once every write end is closed, hence the parent's close before this loop.
  // Reading before waitpid keeps a result larger than the pipe's buffer from blocking both sides.
  while (true) {
    ssize_t count = ::read(channel[0], buffer, sizeof buffer);
    if (count <= 0) break;
    result.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

TEST(PosixControlFiles, ReadsAnExistingFileWhole) {
  TempFolder folder;
  // The length 15 counts the embedded NUL. CR, NUL and the high byte must all come back unchanged.
  std::string bytes("to:a\r\nbody:\xe9\0x\n", 15);
  std::string path = folder.Write("req.txt", bytes);
  EXPECT_EQ(ReadOrFailure(path), bytes);
}

TEST(PosixControlFiles, TellsTheSizeOfAFileButNotOfAPipe) {
  TempFolder folder;
  std::string path = folder.Write("req.txt", "body:twelve\n");
  PosixControlFileOpener opener(StandardInput::kOpen);
  EXPECT_EQ(opener.Open(path)->SizeWhenOpened(), 12u);

  std::string piped = InChild([] {
    int channel[2];
    if (::pipe(channel) != 0) return std::string("!");
    (void)!::write(channel[1], "to:piped\n", 9);
    ::dup2(channel[0], STDIN_FILENO);
    // An empty name selects standard input. Only the size is asked for, so the write end may stay
    // open; a read to the end would block.
    return std::to_string(PosixControlFileOpener(StandardInput::kOpen).Open("")->SizeWhenOpened());
  });
  EXPECT_EQ(piped, "0");
}

TEST(PosixControlFiles, OpenFailuresByMeaning) {
  TempFolder folder;
  std::string file = folder.Write("plain.txt", "to:a\n");
  std::filesystem::create_directory(folder.path() / "folder.txt");
  struct Row {
    const char* label;
    std::string name;
    const char* message;
  };
  // open gives ENOENT both for a missing file and for a missing folder above it, yet the messages
  // differ, so errno alone cannot decide. 36 is ENAMETOOLONG on Linux.
  const Row rows[] = {
      {"missing file", (folder.path() / "missing.txt").string(), "File not found"},
      {"missing file, relative name", "mailprep-surely-missing.txt", "File not found"},
      {"missing folder", (folder.path() / "nowhere" / "req.txt").string(), "Invalid filename"},
      {"a file used as a folder", file + "/req.txt", "Invalid filename"},
      {"a folder", (folder.path() / "folder.txt").string(), "File access denied"},
      {"name too long", std::string(5000, 'a') + ".txt", "I/O error 36"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ReadOrFailure(row.name), row.message);
  }
}

TEST(PosixControlFiles, NoReadPermissionIsAccessDenied) {
  TempFolder folder;
  std::string path = folder.Write("secret.txt", "to:a\n");
  std::filesystem::permissions(
      folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  std::filesystem::permissions(path, std::filesystem::perms::none);
  // Root reads anything, so the read is tried by an unprivileged child.
  std::string result = InChild([&] {
    // Real, effective and saved ids are dropped together. Without root no switch is needed,
    // because mode 0 refuses the owner too.
    if (::geteuid() == 0 && ::setresuid(kNobody, kNobody, kNobody) != 0) return std::string("!");
    return ReadOrFailure(path);
  });
  EXPECT_EQ(result, "File access denied");
}

TEST(PosixControlFiles, FileLockedForWritingFailsLikeASharingViolation) {
  TempFolder folder;
  std::string path = folder.Write("locked.txt", "to:a\n");
  const std::string expected = "I/O error " + std::to_string(EWOULDBLOCK);

  {
    SCOPED_TRACE("flock held by another open file");
    // An flock lock belongs to the open file, not to the process, so a second open in this same
    // process already collides with it.
    int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ReadOrFailure(path), expected);
    ::close(writer);
    EXPECT_EQ(ReadOrFailure(path), "to:a\n");
  }
  {
    SCOPED_TRACE("fcntl write lock held by another process");
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // fcntl locks belong to a process and never conflict within it, so another process must hold
    // this one. It reports through ready, blocks on release, and drops the lock by exiting.
    pid_t holder = ::fork();
    if (holder == 0) {
      int fd = ::open(path.c_str(), O_WRONLY);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      char ok = ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char ignored;
      (void)!::read(release[0], &ignored, 1);
      ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    std::string result = ReadOrFailure(path);
    (void)!::write(release[1], "x", 1);
    ::waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    // POSIX lets a refused F_SETLK give either EAGAIN or EACCES.
    EXPECT_TRUE(result == expected || result == "I/O error " + std::to_string(EACCES)) << result;
    EXPECT_EQ(ReadOrFailure(path), "to:a\n");
  }
}

TEST(PosixControlFiles, ReadersDoNotBlockEachOther) {
  TempFolder folder;
  std::string path = folder.Write("shared.txt", "to:a\n");
  int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The read below succeeds only if the opener asks for no more than a shared lock.
  ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(ReadOrFailure(path), "to:a\n");
  ::close(reader);
}

TEST(PosixControlFiles, TooManyOpenFiles) {
  TempFolder folder;
  std::string path = folder.Write("req.txt", "to:a\n");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks need descriptors (a pipe to probe memory) and misreport
  // when the table is full.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  std::string result = InChild([&] {
    struct rlimit limit = {64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("!");
    // The descriptors must stay open so that the table is full when the opener runs. InChild's
    // pipe already exists, so the result still gets out.
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    return ReadOrFailure(path);
  });
  EXPECT_EQ(result, "Too many open files");
}

TEST(PosixControlFiles, StandardInput) {
  EXPECT_EQ(ReadOrFailure("", StandardInput::kClosed), "I/O error " + std::to_string(EBADF));

  std::string result = InChild([] {
    int channel[2];
    if (::pipe(channel) != 0) return std::string("!");
    (void)!::write(channel[1], "to:piped\n", 9);
    ::close(channel[1]);
    ::dup2(channel[0], STDIN_FILENO);
    return ReadOrFailure("");
  });
  EXPECT_EQ(result, "to:piped\n");

  std::string claimed = InChild([] {
    ::close(STDIN_FILENO);
    StandardInput state = ClaimStandardInput();
    // open returns the lowest free descriptor, so this would be 0 unless ClaimStandardInput had
    // occupied it.
    int next = ::open("/dev/null", O_RDONLY);
    return std::string(state == StandardInput::kClosed ? "closed" : "open") +
           (next != STDIN_FILENO ? " and kept" : " and reused");
  });
  EXPECT_EQ(claimed, "closed and kept");
}

}  // namespace
}  // namespace mailprep
