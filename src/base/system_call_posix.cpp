/*
 * Wraps POSIX calls for reading files, owning descriptors and waiting for children. Failures come
 * back as errno values or an empty result rather than exceptions of its own. Closing an owned
 * descriptor goes through Release, so the owner forgets the number before the system can reuse it.
 */
#include "base/system_call_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace mailprep {

std::string ErrnoText(int code) { return std::strerror(code); }

std::string ErrnoText(std::string_view what, int code) {
  return std::string(what).append(": ").append(std::strerror(code));
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t mostBytes) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; fstat then checks the very
  // file that will be read.
  const OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t got = RetryOnInterrupt([&] { return ::read(file.Get(), buffer, sizeof buffer); });
    if (got == 0) return content;
    if (got < 0) return std::nullopt;
    content.append(buffer, static_cast<std::size_t>(got));
    // Checked after each piece, so a big file is given up early; with a limit of 10, 9 bytes pass
    // and 10 do not.
    if (content.size() >= mostBytes) return std::nullopt;  // never judged by a part
  }
}

int CloseDescriptor(int descriptor) {
  if (::close(descriptor) == 0 || errno == EINTR) return 0;
  return errno;
}

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
  // Moving onto itself must not close the descriptor it is about to keep.
  if (this != &other) {
    (void)Close();
    descriptor_ = other.Release();
  }
  return *this;
}

int OwnedDescriptor::Release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

int OwnedDescriptor::Close() {
  if (descriptor_ < 0) return 0;
  return CloseDescriptor(Release());
}

ChildEnd WaitForChild(pid_t child) {
  int status = 0;
  if (RetryOnInterrupt([&] { return ::waitpid(child, &status, 0); }) < 0) return {errno};
  ChildEnd end;
  end.exited = WIFEXITED(status);
  if (end.exited) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

}  // namespace mailprep
