#pragma once

#include <memory>
#include <string>

#include "mapi/simple_mapi.h"

namespace mailprep {

// Writes the trace of each call to the file descriptor, or appends it to the named file, and
// answers as a client that took the mail. A trace that cannot be written whole is told in a line
// on `diagnostics` and fails the call; of a file, it leaves nothing behind.
std::unique_ptr<SimpleMapi> CreatePrintMapi(int fd, int diagnostics);
std::unique_ptr<SimpleMapi> CreatePrintToFileMapi(std::string path, int diagnostics);

}  // namespace mailprep
