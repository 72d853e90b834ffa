#include "desktop/linux/display_probe.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#ifndef MAILPREP_QT_PLUGIN_DIR
#define MAILPREP_QT_PLUGIN_DIR ""
#endif

namespace mailprep {
namespace {

// A remote X server that drops packets must not hold the run for minutes.
constexpr int kConnectTimeoutSeconds = 3;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A server busy with other clients is waited for, one that never answers is not: Linux
// bounds connect(2) and each read by the socket's timeouts, on local and TCP sockets alike.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length) {
  const timeval timeout{kConnectTimeoutSeconds, 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    return false;
  }
  return ::connect(fd, address, length) == 0;
}

// What must follow the connection for the peer to count: nothing, or a check of its first words.
using Conversation = bool (*)(int fd);

// Something that takes connections is not always a display: a port forwarded by ssh with no X
// server behind takes them and hangs up. An X server answers the connection setup, also one that
// refuses us for want of a cookie: Failed or Success with protocol 11, or Authenticate.
bool SpeaksX11(int fd) {
  // Little-endian, protocol 11.0, no authorization.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof setup)) {
    return false;
  }
  unsigned char reply[8];
  std::size_t got = 0;
  while (got < sizeof reply) {
    const ssize_t read = ::recv(fd, reply + got, sizeof reply - got, 0);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return false;
    got += static_cast<std::size_t>(read);
  }
  constexpr unsigned char kFailed = 0, kSuccess = 1, kAuthenticate = 2;
  const bool protocol11 = reply[2] == 11 && reply[3] == 0;
  return ((reply[0] == kFailed || reply[0] == kSuccess) && protocol11) || reply[0] == kAuthenticate;
}

// Where a socket's name lives: the file system, or Linux's abstract namespace, where X servers
// also listen.
enum class SocketName { kPath, kAbstract };

bool UnixSocketAnswers(std::string_view path, SocketName kind, Conversation conversation) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = kind == SocketName::kAbstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  path.copy(address.sun_path + offset, path.size());
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return false;
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  return ConnectWithin(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) &&
         (conversation == nullptr || conversation(socket.fd()));
}

bool TcpAnswers(const std::string& host, int port, Conversation conversation) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  for (addrinfo* entry = found; entry != nullptr && !answered; entry = entry->ai_next) {
    Socket socket(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, 0));
    answered = socket.fd() >= 0 && ConnectWithin(socket.fd(), entry->ai_addr, entry->ai_addrlen) &&
               (conversation == nullptr || conversation(socket.fd()));
  }
  ::freeaddrinfo(found);
  return answered;
}

bool IsNumber(std::string_view text) {
  return !text.empty() && text.size() < 6 && text.find_first_not_of("0123456789") == text.npos;
}

// DISPLAY as X clients read it: [protocol/][host]:number[.screen], or the path of a socket.
bool X11Answers(std::string_view display) {
  if (display.starts_with('/')) return UnixSocketAnswers(display, SocketName::kPath, SpeaksX11);
  std::string_view protocol;
  if (auto slash = display.find('/'); slash != display.npos) {
    protocol = display.substr(0, slash);
    display.remove_prefix(slash + 1);
  }
  const auto colon = display.rfind(':');
  if (colon == display.npos) return false;
  std::string_view host = display.substr(0, colon);
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (!IsNumber(number) || host.ends_with(':')) return false;  // "host::0" is DECnet
  const int displayNumber = std::atoi(std::string(number).c_str());
  const bool local = protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"));
  if (local) {
    const std::string socketPath = "/tmp/.X11-unix/X" + std::string(number);
    return UnixSocketAnswers(socketPath, SocketName::kAbstract, SpeaksX11) ||
           UnixSocketAnswers(socketPath, SocketName::kPath, SpeaksX11);
  }
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  return TcpAnswers(host.empty() ? std::string("localhost") : std::string(host),
                    6000 + displayNumber, SpeaksX11);
}

bool WaylandAnswers(const DisplaySettings& settings) {
  const std::string& name = settings.waylandDisplay;
  if (name.empty()) return false;
  if (name.starts_with('/')) return UnixSocketAnswers(name, SocketName::kPath, nullptr);
  if (settings.runtimeFolder.empty()) return false;
  return UnixSocketAnswers(settings.runtimeFolder + "/" + name, SocketName::kPath, nullptr);
}

std::string PluginFileName(std::string_view platform) {
  if (platform == "wayland") return "libqwayland-generic.so";
  return "libq" + std::string(platform) + ".so";
}

bool QtHasPlatform(const DisplaySettings& settings, std::string_view platform) {
  const std::string fileName = PluginFileName(platform);
  for (const std::string& folder : settings.qtPlatformPluginFolders) {
    struct stat status {};
    if (!folder.empty() && ::stat((folder + "/" + fileName).c_str(), &status) == 0 &&
        S_ISREG(status.st_mode)) {
      return true;
    }
  }
  return false;
}

// One of the platforms Qt is told to try, without its options ("vnc:size=800x600").
bool QtCanUse(const DisplaySettings& settings, std::string_view platform) {
  platform = platform.substr(0, platform.find(':'));
  if (platform == "xcb") return !settings.x11Display.empty() && X11Answers(settings.x11Display);
  if (!QtHasPlatform(settings, platform)) return false;
  if (platform.starts_with("wayland")) return WaylandAnswers(settings);
  return true;  // offscreen, vnc, eglfs: no display server to ask
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void AddFolders(std::vector<std::string>& folders, std::string_view list,
                std::string_view subfolder) {
  while (!list.empty()) {
    const auto end = list.find(':');
    if (std::string_view folder = list.substr(0, end); !folder.empty()) {
      folders.push_back(std::string(folder).append(subfolder));
    }
    if (end == list.npos) break;
    list.remove_prefix(end + 1);
  }
}

}  // namespace

DisplaySettings SessionDisplaySettings() {
  DisplaySettings settings;
  settings.x11Display = Variable("DISPLAY");
  settings.waylandDisplay = Variable("WAYLAND_DISPLAY");
  settings.runtimeFolder = Variable("XDG_RUNTIME_DIR");
  settings.qtPlatforms = Variable("QT_QPA_PLATFORM");
  // Qt's own order: the platform plugin path, the plugin paths, then where Qt was installed.
  AddFolders(settings.qtPlatformPluginFolders, Variable("QT_QPA_PLATFORM_PLUGIN_PATH"), "");
  AddFolders(settings.qtPlatformPluginFolders, Variable("QT_PLUGIN_PATH"), "/platforms");
  AddFolders(settings.qtPlatformPluginFolders, MAILPREP_QT_PLUGIN_DIR, "/platforms");
  return settings;
}

WindowAccess ProbeWindowAccess(const DisplaySettings& settings) {
  if (settings.x11Display.empty() && settings.waylandDisplay.empty()) return {};
  if (!settings.qtPlatforms.empty()) {
    std::string_view platforms = settings.qtPlatforms;
    while (!platforms.empty()) {
      const auto end = platforms.find(';');
      if (QtCanUse(settings, platforms.substr(0, end))) return {true, ""};
      if (end == platforms.npos) break;
      platforms.remove_prefix(end + 1);
    }
    return {};
  }
  const bool x11 = QtCanUse(settings, "xcb");
  const bool wayland = !settings.waylandDisplay.empty() && QtCanUse(settings, "wayland");
  if (x11 && wayland) return {true, ""};
  if (x11) return {true, "xcb"};
  if (wayland) return {true, "wayland"};
  return {};
}

bool DisplayAnswers(const DisplaySettings& settings) {
  return (!settings.x11Display.empty() && X11Answers(settings.x11Display)) ||
         WaylandAnswers(settings);
}

bool SessionDisplayAnswers() { return DisplayAnswers(SessionDisplaySettings()); }

}  // namespace mailprep
