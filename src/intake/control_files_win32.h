#pragma once

#include "intake/control_file.h"

namespace mailprep {

// Control files through the Windows file API: opened for reading with FILE_SHARE_READ only, so
// a file that another process holds open for writing fails with the sharing violation (32);
// the empty name reads the standard input handle. Failures carry the system error code.
class Win32ControlFileOpener : public ControlFileOpener {
 public:
  std::unique_ptr<ControlFileSource> Open(const std::string& name) override;
};

// The failure kind for a system error code: 2, 3, 4 and 5 have their own messages, every other
// code gives "I/O error N".
IoFailure ClassifySystemError(unsigned long errorCode);

// The longest control-file name taken; a longer one fails like a name the system refuses.
inline constexpr std::size_t kLongestControlFileName = 259;

}  // namespace mailprep
