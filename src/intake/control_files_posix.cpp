/*
 * Opens control files through POSIX calls and turns each errno into an InOutError.
 * ClaimStandardInput has to run first; its answer goes to the opener, which refuses the empty name
 * when there was no standard input. Open hands the descriptor to a FileDescriptorSource, then
 * refuses folders and takes locks on regular files before anyone can read from it.
 * ClassifyOpenFailure refines ClassifyErrno for failures of open alone.
 */
#include "intake/control_files_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/system_call_posix.h"

namespace mailprep {
namespace {

IoFailure ClassifyErrno(int errorCode) {
  switch (errorCode) {
    case ENOENT:
      return IoFailure::kFileNotFound;
    case ENOTDIR:
      return IoFailure::kInvalidFilename;
    case EMFILE:
    case ENFILE:
      return IoFailure::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return IoFailure::kAccessDenied;
    default:
      return IoFailure::kOther;
  }
}

[[noreturn]] void ThrowErrno(int errorCode) {
  throw InOutError(ClassifyErrno(errorCode), errorCode);
}

class FileDescriptorSource : public ControlFileSource {
 public:
  // Standard input: read, never closed.
  FileDescriptorSource() : fd_(STDIN_FILENO) {}
  FileDescriptorSource(OwnedDescriptor owned, std::uint64_t size)
      : fd_(owned.Get()), owned_(std::move(owned)), size_(size) {}

  std::size_t Read(std::span<char> buffer) override {
    // errno is read right after the call, before anything else can change it. A count of 0 is
    // passed on as the end of the file.
    ssize_t count = RetryOnInterrupt([&] { return ::read(fd_, buffer.data(), buffer.size()); });
    if (count < 0) ThrowErrno(errno);
    return static_cast<std::size_t>(count);
  }

  void Close() override {
    // Standard input has no owned descriptor, so closing it does nothing.
    if (!owned_.IsOpen()) return;
    // A read after closing then fails with EBADF instead of reaching another file that was given
    // the same number.
    fd_ = -1;
    if (int failure = owned_.Close(); failure != 0) ThrowErrno(failure);
  }

  std::uint64_t SizeWhenOpened() const override { return size_; }

 private:
  int fd_;
  OwnedDescriptor owned_;  // none for standard input
  std::uint64_t size_ = 0;
};

bool IsLockConflict(int errorCode) {
  return errorCode == EWOULDBLOCK || errorCode == EAGAIN || errorCode == EACCES;
}

// Takes a shared lock of each kind a writer might hold; both go when the file closes. Only a
// conflict counts: where a file system has no locks, no writer can be seen either.
int LockAgainstWriters(int fd) {
  // The two kinds of lock do not see each other on Linux, so each is tried. LOCK_NB and
  // F_OFD_SETLK fail at once instead of waiting for the writer.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && IsLockConflict(errno)) return errno;
  // The zeros matter: start 0 and length 0 cover the whole file however it grows, and an open file
  // description lock requires l_pid to be 0.
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0 && IsLockConflict(errno)) return errno;
  return 0;
}

}  // namespace

StandardInput ClaimStandardInput() {
  if (::fcntl(STDIN_FILENO, F_GETFD) != -1) return StandardInput::kOpen;
  // open returns the lowest free descriptor, so it lands on 0 and is kept there. Any higher number
  // is of no use as a placeholder and is closed.
  int placeholder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (placeholder > STDIN_FILENO) (void)::close(placeholder);
  return StandardInput::kClosed;
}

IoFailure ClassifyOpenFailure(const std::string& name, int errorCode) {
  if (errorCode != ENOENT) return ClassifyErrno(errorCode);
  // ENOENT covers a missing file and a missing folder on its way alike.
  auto slash = name.rfind('/');
  if (slash == std::string::npos) return IoFailure::kFileNotFound;
  // For "/list.txt" the slash is at 0 and the part before it is empty, so the root is named
  // outright. For "in/list.txt" the folder is "in": if it exists, the file is what is missing.
  std::string folder = slash == 0 ? std::string("/") : name.substr(0, slash);
  struct stat status;
  if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return IoFailure::kFileNotFound;
  }
  return IoFailure::kInvalidFilename;
}

PosixControlFileOpener::PosixControlFileOpener(StandardInput standardInput)
    : standardInput_(standardInput) {}

std::unique_ptr<ControlFileSource> PosixControlFileOpener::Open(const std::string& name) {
  if (name.empty()) {
    if (standardInput_ == StandardInput::kClosed) ThrowErrno(EBADF);
    return std::make_unique<FileDescriptorSource>();
  }
  OwnedDescriptor opened(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!opened.IsOpen()) {
    // Saved first, because ClassifyOpenFailure calls stat, which can change errno.
    int errorCode = errno;
    throw InOutError(ClassifyOpenFailure(name, errorCode), errorCode);
  }
  struct stat status;
  if (::fstat(opened.Get(), &status) != 0) ThrowErrno(errno);
  const bool regular = S_ISREG(status.st_mode);
  // Copied out before the descriptor moves into the source; the locks below still need the number.
  const int fd = opened.Get();
  auto source = std::make_unique<FileDescriptorSource>(
      std::move(opened), regular ? static_cast<std::uint64_t>(status.st_size) : 0);
  // open accepts a folder for reading, so without this test the failure would show only at the
  // first read.
  if (S_ISDIR(status.st_mode)) ThrowErrno(EISDIR);
  if (regular) {
    if (int lockError = LockAgainstWriters(fd); lockError != 0) {
      // Names the kind directly: through ClassifyErrno a conflict reported as EACCES would read as
      // a denied right, without its code.
      throw InOutError(IoFailure::kOther, lockError);
    }
  }
  return source;
}

}  // namespace mailprep
