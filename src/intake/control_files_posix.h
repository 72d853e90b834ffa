#pragma once

#include "intake/control_file.h"

namespace mailprep {

enum class StandardInput { kOpen, kClosed };

// Whether this process was started with a standard input. Call it before anything opens a
// file: a closed fd 0 would be handed to the next file opened and read as standard input.
// When fd 0 is closed it is taken by /dev/null so that no file lands on it later.
StandardInput ClaimStandardInput();

// Control files through POSIX open/read/close. A regular file is opened only when no other
// process holds a write lock on it (flock or fcntl); the lock we take is shared and
// non-blocking, and a conflict fails like a sharing violation.
class PosixControlFileOpener : public ControlFileOpener {
 public:
  explicit PosixControlFileOpener(StandardInput standardInput);
  std::unique_ptr<ControlFileSource> Open(const std::string& name) override;

 private:
  StandardInput standardInput_;
};

// The failure kind for an errno of open(2), telling a missing file from a missing folder.
IoFailure ClassifyOpenFailure(const std::string& name, int errorCode);

}  // namespace mailprep
