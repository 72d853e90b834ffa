#pragma once

#include <string_view>

namespace mailprep {

// How the helpers fail: the errno that stopped them, 0 for none; the caller names what failed.

// Writes every byte, again after a signal; 0, or the errno that stopped it. A write() that takes
// nothing and gives no error has found no room: ENOSPC.
int WriteAll(int fd, std::string_view bytes);

}  // namespace mailprep
