#pragma once

// The system calls the Linux side makes in more than one place, each written once: a signal's
// interruption retried, errors given as errno values and turned into text one way, descriptors
// closed by their owner.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/retry_on_interrupt.h"

namespace mailprep {

// The C library's text for errno `code`, in the user's language where it has one.
std::string ErrnoText(int code);
// "what: " and that text, for a failure of a named file or folder.
std::string ErrnoText(std::string_view what, int code);

// Closes `descriptor`: 0, or the errno of a failure. An interrupted close counts as done: Linux
// has released the descriptor by then, and a second close could close another thread's.
int CloseDescriptor(int descriptor);

// A descriptor and the duty to close it: once, by its last owner.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(other.Release()) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() { (void)Close(); }  // a failure to close has nobody left to hear it

  // -1 when none is held.
  int Get() const { return descriptor_; }
  bool IsOpen() const { return descriptor_ >= 0; }
  // Gives the descriptor up, unclosed, to a caller that closes it.
  int Release();
  // Closes it now: 0, or the errno of the failure (a file's last write can fail here).
  int Close();

 private:
  int descriptor_ = -1;
};

// A regular file whole, read once from one open; none when it is not a regular file, cannot be
// read to its end, or holds `mostBytes` or more. Neither a FIFO nor a device is waited on.
std::optional<std::string> ReadRegularFile(const std::string& path,
                                           std::size_t mostBytes = SIZE_MAX);

// How a child process ended, as waitpid(2) tells.
struct ChildEnd {
  int error = 0;        // the errno when it could not be waited for; the rest is then unknown
  bool exited = false;  // it returned from main or called exit
  int exitStatus = 0;   // when it exited
  int signal = 0;       // the signal that ended it, or 0
};

// Waits until `child` ends, again after a signal.
ChildEnd WaitForChild(pid_t child);

}  // namespace mailprep
