/*
 * Writes a whole buffer to a descriptor, in as many pieces as write() takes.
 */
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/retry_on_interrupt.h"

namespace mailprep {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = RetryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return errno;
    // Trying again here could loop forever, since nothing was taken.
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace mailprep
