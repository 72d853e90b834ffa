#include "desktop/linux/display_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/split_at.h"
#include "base/system_call_posix.h"

#ifndef MAILPREP_QT_PLUGIN_DIR
#define MAILPREP_QT_PLUGIN_DIR ""
#endif

namespace mailprep {
namespace {

// A remote X server that drops packets must not hold the run for minutes.
constexpr int kConnectTimeoutSeconds = 3;

// An X server started without -noreset resets when its last client leaves, and refuses
// connections while it does: the probe's connection stays open for the rest of the run, so that
// Qt's own (and a client's) does not come in the middle of a reset. One is enough.
int heldXConnection = -1;

void HoldOpen(OwnedDescriptor& socket) {
  if (heldXConnection < 0) heldXConnection = socket.Release();
}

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

// What must follow the connection for the peer to count: nothing, or a conversation that
// succeeds, after which the connection is held open.
using Conversation = std::function<bool(int fd)>;

// The families of X authority entries, as Xlib and libxcb write and read them.
constexpr std::uint16_t kFamilyInternet = 0;
constexpr std::uint16_t kFamilyInternet6 = 6;
constexpr std::uint16_t kFamilyLocal = 256;
constexpr std::uint16_t kFamilyWild = 65535;
constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";

struct XAddress {
  std::uint16_t family = kFamilyLocal;
  std::string address;  // the host name for the local family, else the peer's address bytes
};

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// As libxcb names the server it reached: local sockets and loopback by this host's name.
XAddress PeerAddress(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  if (peer.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
    if ((ntohl(in.sin_addr.s_addr) >> 24) == 127) return {kFamilyLocal, HostName()};
    return {kFamilyInternet,
            std::string(reinterpret_cast<const char*>(&in.sin_addr), sizeof in.sin_addr)};
  }
  if (peer.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
    if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return {kFamilyLocal, HostName()};
    const char* bytes = reinterpret_cast<const char*>(&in6.sin6_addr);
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      if (static_cast<unsigned char>(bytes[12]) == 127) return {kFamilyLocal, HostName()};
      return {kFamilyInternet, std::string(bytes + 12, 4)};
    }
    return {kFamilyInternet6, std::string(bytes, sizeof in6.sin6_addr)};
  }
  return {kFamilyLocal, HostName()};
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The cookie the user's X authority file holds for this display, as Xlib and libxcb find it;
// none when there is no file or no entry (a server without access control needs none).
std::optional<std::string> XCookie(const std::string& path, const XAddress& peer,
                                   std::string_view displayNumber) {
  if (path.empty()) return std::nullopt;
  const std::optional<std::string> content = ReadRegularFile(path);
  if (!content) return std::nullopt;
  std::string_view rest = *content;
  auto number = [&rest](std::uint16_t* value) {
    if (rest.size() < 2) return false;
    *value = static_cast<std::uint16_t>(static_cast<unsigned char>(rest[0]) << 8 |
                                        static_cast<unsigned char>(rest[1]));
    rest.remove_prefix(2);
    return true;
  };
  auto field = [&](std::string_view* value) {
    std::uint16_t length = 0;
    if (!number(&length) || rest.size() < length) return false;
    *value = rest.substr(0, length);
    rest.remove_prefix(length);
    return true;
  };
  while (!rest.empty()) {
    std::uint16_t family = 0;
    std::string_view address, entryNumber, name, data;
    if (!number(&family) || !field(&address) || !field(&entryNumber) || !field(&name) ||
        !field(&data)) {
      return std::nullopt;
    }
    const bool addressMatches =
        family == kFamilyWild || (family == peer.family && address == peer.address);
    if (addressMatches && (entryNumber.empty() || entryNumber == displayNumber) &&
        name == kCookieName) {
      return std::string(data);
    }
  }
  return std::nullopt;
}

void AppendPadded(std::string& out, std::string_view bytes) {
  out.append(bytes);
  out.append((4 - bytes.size() % 4) % 4, '\0');
}

// Something that takes connections is not always a display: a port forwarded by ssh with no X
// server behind takes them and hangs up, and an X server may refuse us for want of a cookie,
// which would refuse Qt as well. Only a server that accepts the connection setup, with the
// user's cookie where the authority file has one, counts.
bool XServerAccepts(int fd, const std::string& authorityFile, std::string_view displayNumber) {
  std::optional<std::string> cookie = XCookie(authorityFile, PeerAddress(fd), displayNumber);
  const std::string_view name = cookie ? std::string_view(kCookieName) : std::string_view();
  const std::string_view data = cookie ? std::string_view(*cookie) : std::string_view();
  // Little-endian, protocol 11.0, then the lengths of the authorization's name and data.
  std::string setup = {'l', 0, 11, 0, 0, 0};
  for (std::size_t length : {name.size(), data.size(), std::size_t{0}}) {
    setup += static_cast<char>(length & 0xFF);
    setup += static_cast<char>(length >> 8);
  }
  AppendPadded(setup, name);
  AppendPadded(setup, data);
  if (::send(fd, setup.data(), setup.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(setup.size())) {
    return false;
  }
  unsigned char reply[8];
  std::size_t got = 0;
  while (got < sizeof reply) {
    const ssize_t read =
        RetryOnInterrupt([&] { return ::recv(fd, reply + got, sizeof reply - got, 0); });
    if (read <= 0) return false;
    got += static_cast<std::size_t>(read);
  }
  constexpr unsigned char kSuccess = 1;
  return reply[0] == kSuccess && reply[2] == 11 && reply[3] == 0;
}

// Where a socket's name lives: the file system, or Linux's abstract namespace, where X servers
// also listen.
enum class SocketName { kPath, kAbstract };

bool UnixSocketAnswers(std::string_view path, SocketName kind, const Conversation& conversation) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = kind == SocketName::kAbstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  path.copy(address.sun_path + offset, path.size());
  OwnedDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.Get() < 0) return false;
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  if (!ConnectWithin(socket.Get(), reinterpret_cast<const sockaddr*>(&address), length)) {
    return false;
  }
  if (!conversation) return true;
  if (!conversation(socket.Get())) return false;
  HoldOpen(socket);
  return true;
}

bool TcpAnswers(const std::string& host, int port, const Conversation& conversation) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  for (addrinfo* entry = found; entry != nullptr && !answered; entry = entry->ai_next) {
    OwnedDescriptor socket(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, 0));
    answered = socket.Get() >= 0 &&
               ConnectWithin(socket.Get(), entry->ai_addr, entry->ai_addrlen) &&
               conversation(socket.Get());
    if (answered) HoldOpen(socket);
  }
  ::freeaddrinfo(found);
  return answered;
}

bool IsNumber(std::string_view text) {
  return !text.empty() && text.size() < 6 && text.find_first_not_of("0123456789") == text.npos;
}

// DISPLAY as X clients read it: [protocol/][host]:number[.screen], or the path of a socket.
bool X11Answers(std::string_view display, const std::string& authorityFile) {
  if (display.starts_with('/')) {
    // A socket path names no display number: the authority entries for any number serve.
    return UnixSocketAnswers(display, SocketName::kPath,
                             [&](int fd) { return XServerAccepts(fd, authorityFile, ""); });
  }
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
  const Conversation speaksX11 = [&](int fd) { return XServerAccepts(fd, authorityFile, number); };
  const bool local = protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"));
  if (local) {
    const std::string socketPath = "/tmp/.X11-unix/X" + std::string(number);
    return UnixSocketAnswers(socketPath, SocketName::kAbstract, speaksX11) ||
           UnixSocketAnswers(socketPath, SocketName::kPath, speaksX11);
  }
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  return TcpAnswers(host.empty() ? std::string("localhost") : std::string(host),
                    6000 + displayNumber, speaksX11);
}

bool WaylandAnswers(const DisplaySettings& settings) {
  const std::string& name = settings.waylandDisplay;
  if (name.empty()) return false;
  if (name.starts_with('/')) return UnixSocketAnswers(name, SocketName::kPath, {});
  if (settings.runtimeFolder.empty()) return false;
  return UnixSocketAnswers(settings.runtimeFolder + "/" + name, SocketName::kPath, {});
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
  if (platform == "xcb")
    return !settings.x11Display.empty() && X11Answers(settings.x11Display, settings.xAuthorityFile);
  if (!QtHasPlatform(settings, platform)) return false;
  if (platform.starts_with("wayland")) return WaylandAnswers(settings);
  return true;  // offscreen, vnc, eglfs: no display server to ask
}

void AddFolders(std::vector<std::string>& folders, std::string_view list,
                std::string_view subfolder) {
  for (std::string_view folder : SplitAt(list, ':')) {
    if (!folder.empty()) folders.push_back(std::string(folder).append(subfolder));
  }
}

}  // namespace

DisplaySettings SessionDisplaySettings() {
  DisplaySettings settings;
  settings.x11Display = Variable("DISPLAY");
  settings.waylandDisplay = Variable("WAYLAND_DISPLAY");
  settings.runtimeFolder = Variable("XDG_RUNTIME_DIR");
  // Where Xlib and libxcb look for the user's cookies.
  settings.xAuthorityFile = Variable("XAUTHORITY");
  if (settings.xAuthorityFile.empty() && !Variable("HOME").empty()) {
    settings.xAuthorityFile = Variable("HOME") + "/.Xauthority";
  }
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
    // An empty name is no platform Qt could load.
    for (std::string_view platform : SplitAt(settings.qtPlatforms, ';')) {
      if (!platform.empty() && QtCanUse(settings, platform)) return {true, ""};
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
  return (!settings.x11Display.empty() &&
          X11Answers(settings.x11Display, settings.xAuthorityFile)) ||
         WaylandAnswers(settings);
}

bool SessionDisplayAnswers() { return DisplayAnswers(SessionDisplaySettings()); }

}  // namespace mailprep
