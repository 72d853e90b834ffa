#pragma once

#include <cerrno>

namespace mailprep {

// Calls `call` again for as long as a signal interrupts it (it fails, -1 or below, with EINTR);
// its last result, errno as that call left it.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace mailprep
