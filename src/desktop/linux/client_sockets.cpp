/*
 * Finds out whether a client is running by one connect to its per-user Unix socket, sending
 * nothing; whatever leaves the question open gives kUnknown.
 */
#include "desktop/linux/client_sockets.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/system_call_posix.h"
#include "desktop/linux/gio_library.h"

namespace mailprep {

RunningInstance ClientInstance(const GioFunctions& gio, std::string_view socketStem) {
  // The clients name it by g_get_tmp_dir(), as we do here.
  std::string path = std::string(gio.get_tmp_dir()) + "/" + std::string(socketStem) + "-" +
                     std::to_string(::getuid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: with the 108 bytes of Linux, 107 characters are the longest
  // path.
  if (path.size() >= sizeof address.sun_path) return RunningInstance::kUnknown;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const OwnedDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.IsOpen()) return RunningInstance::kUnknown;
  const int result =
      ::connect(connection.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int error = errno;
  if (result == 0) return RunningInstance::kRunning;
  // No socket file, or one left behind with nobody listening, means no client; another error, such
  // as EACCES, proves neither.
  return error == ENOENT || error == ECONNREFUSED ? RunningInstance::kNone
                                                  : RunningInstance::kUnknown;
}

}  // namespace mailprep
