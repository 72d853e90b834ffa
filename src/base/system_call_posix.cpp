#include "base/system_call_posix.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace mailprep {

std::string ErrnoText(int code) { return std::strerror(code); }

std::string ErrnoText(std::string_view what, int code) {
  return std::string(what).append(": ").append(std::strerror(code));
}

int CloseDescriptor(int descriptor) {
  if (::close(descriptor) == 0 || errno == EINTR) return 0;
  return errno;
}

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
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
