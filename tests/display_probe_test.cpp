// Whether windows can be opened: the display named by the session must answer, and Qt must
// have the platform to reach it. Stand-in servers are listening sockets in the places an X
// server or a Wayland compositor listens.

#include "mapi/display_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>

#include "temp_folder.h"

namespace mailprep {
namespace {

class ListeningSocket {
 public:
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  ~ListeningSocket() {
    if (fd_ >= 0) ::close(fd_);
  }

  // `listening` false: bound, as a server that died leaves its socket behind.
  static std::optional<ListeningSocket> Unix(const std::string& name, bool abstract,
                                             bool listening = true) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    name.copy(address.sun_path + offset, name.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
    return Bound(::socket(AF_UNIX, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&address), length,
                 listening);
  }

  static std::optional<ListeningSocket> Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Bound(::socket(AF_INET, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&address),
                 sizeof address, true);
  }

  ListeningSocket(ListeningSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

 private:
  explicit ListeningSocket(int fd) : fd_(fd) {}

  static std::optional<ListeningSocket> Bound(int fd, sockaddr* address, socklen_t length,
                                              bool listening) {
    ListeningSocket socket(fd);
    if (fd < 0 || ::bind(fd, address, length) != 0 || (listening && ::listen(fd, SOMAXCONN) != 0)) {
      return std::nullopt;
    }
    return socket;
  }

  int fd_;
};

// An X display number that is free both as an abstract socket and as a loopback port, taken.
struct StandInXServer {
  int number = 0;
  std::optional<ListeningSocket> local;
  std::optional<ListeningSocket> tcp;
};

StandInXServer TakeFreeXDisplay() {
  for (int number = 480; number < 580; ++number) {
    if (::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) continue;
    auto local = ListeningSocket::Unix("/tmp/.X11-unix/X" + std::to_string(number), true);
    if (!local) continue;
    auto tcp = ListeningSocket::Loopback(6000 + number);
    if (!tcp) continue;
    return {number, std::move(local), std::move(tcp)};
  }
  return {};
}

TEST(DisplayProbe, WindowsOnlyWhereTheDisplayAnswersAndQtCanReachIt) {
  TempFolder folder;
  StandInXServer x = TakeFreeXDisplay();
  ASSERT_TRUE(x.local && x.tcp) << "no free X display number for the stand-in";
  const std::string free = std::to_string(x.number + 1);  // nothing listens there
  const std::string answering = std::to_string(x.number);

  auto compositor = ListeningSocket::Unix((folder.path() / "wayland-test").string(), false);
  auto deadCompositor =
      ListeningSocket::Unix((folder.path() / "wayland-dead").string(), false, false);
  auto xSocketFile = ListeningSocket::Unix((folder.path() / "X-socket").string(), false);
  ASSERT_TRUE(compositor && deadCompositor && xSocketFile);

  const std::string withPlugins = (folder.path() / "plugins").string();
  const std::string withoutPlugins = (folder.path() / "no-plugins").string();
  std::filesystem::create_directories(withoutPlugins);
  std::filesystem::create_directories(withPlugins);
  folder.Write("plugins/libqwayland-generic.so", "");
  folder.Write("plugins/libqoffscreen.so", "");
  folder.Write("plugins/libqxcb.so", "");

  struct Row {
    const char* label;
    std::string display;
    std::string waylandDisplay;
    std::string qtPlatforms;
    bool pluginsInstalled;
    bool canOpenWindows;
    std::string qtPlatform;
  };
  const std::string runtime = folder.path().string();
  const Row rows[] = {
      {"no display at all", "", "", "", true, false, ""},
      {"X display answering", ":" + answering, "", "", true, true, "xcb"},
      {"X display with a screen number", ":" + answering + ".0", "", "", true, true, "xcb"},
      {"X display through unix:", "unix:" + answering, "", "", true, true, "xcb"},
      {"X display over TCP", "127.0.0.1:" + answering, "", "", true, true, "xcb"},
      {"X display over TCP by host name", "localhost:" + answering, "", "", true, true, "xcb"},
      {"X display with a protocol", "tcp/127.0.0.1:" + answering, "", "", true, true, "xcb"},
      {"X display as a socket path", runtime + "/X-socket", "", "", true, true, "xcb"},
      {"nothing listening at the X display", ":" + free, "", "", true, false, ""},
      {"nothing listening at the TCP port", "127.0.0.1:" + free, "", "", true, false, ""},
      {"X display without a number", "localhost", "", "", true, false, ""},
      {"DECnet X display", "host::" + answering, "", "", true, false, ""},
      {"Wayland compositor answering", "", "wayland-test", "", true, true, "wayland"},
      {"Wayland compositor by path", "", runtime + "/wayland-test", "", true, true, "wayland"},
      {"Wayland without Qt's Wayland plugin", "", "wayland-test", "", false, false, ""},
      {"no compositor at the Wayland name", "", "nowhere", "", true, false, ""},
      {"a compositor that died", "", "wayland-dead", "", true, false, ""},
      {"both answering: Qt chooses", ":" + answering, "wayland-test", "", true, true, ""},
      {"X answering, Wayland not", ":" + answering, "nowhere", "", true, true, "xcb"},
      {"Wayland answering, X not", ":" + free, "wayland-test", "", true, true, "wayland"},
      {"X answering, Qt without Wayland", ":" + answering, "wayland-test", "", false, true, "xcb"},
      {"neither answering", ":" + free, "nowhere", "", true, false, ""},
      {"Qt told offscreen", ":" + free, "", "offscreen", true, true, ""},
      {"Qt told offscreen, but no display named", "", "", "offscreen", true, false, ""},
      {"Qt told a platform it does not have", ":" + answering, "", "bogus", true, false, ""},
      {"Qt told xcb, X not answering", ":" + free, "wayland-test", "xcb", true, false, ""},
      {"Qt told a list, the second answers", ":" + answering, "nowhere", "wayland;xcb", true, true,
       ""},
      {"Qt told a platform with options", ":" + free, "", "offscreen:size=100x100", true, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DisplaySettings settings;
    settings.x11Display = row.display;
    settings.waylandDisplay = row.waylandDisplay;
    settings.runtimeFolder = runtime;
    settings.qtPlatforms = row.qtPlatforms;
    settings.qtPlatformPluginFolders = {row.pluginsInstalled ? withPlugins : withoutPlugins};
    WindowAccess access = ProbeWindowAccess(settings);
    EXPECT_EQ(access.canOpenWindows, row.canOpenWindows);
    EXPECT_EQ(access.qtPlatform, row.qtPlatform);
  }
}

TEST(DisplayProbe, AWaylandNameNeedsTheRuntimeFolder) {
  TempFolder folder;
  auto compositor = ListeningSocket::Unix((folder.path() / "wayland-test").string(), false);
  ASSERT_TRUE(compositor);
  DisplaySettings settings;
  settings.waylandDisplay = "wayland-test";
  settings.qtPlatformPluginFolders = {folder.path().string()};
  folder.Write("libqwayland-generic.so", "");
  EXPECT_FALSE(ProbeWindowAccess(settings).canOpenWindows);
  settings.runtimeFolder = folder.path().string();
  EXPECT_TRUE(ProbeWindowAccess(settings).canOpenWindows);
}

}  // namespace
}  // namespace mailprep
