// Whether windows can be opened: the display named by the session must answer, and Qt must
// have the platform to reach it. Stand-in servers listen in the places an X server or a Wayland
// compositor listens.

#include "desktop/linux/display_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace mailprep {
namespace {

enum class Peer {
  kXServer,  // accepts the connection setup, as an X server that lets us in does
  kRefuses,  // answers the connection setup with Failed, as an X server that wants a cookie does
  kHangsUp,  // takes the connection and closes it: a forwarded port with nothing behind
  kSilent,   // takes connections and says nothing: a compositor, for what the probe asks
  kDead,     // bound but not listening: the socket a server that died leaves behind
};

// A stand-in server on a socket of its own, serving in a thread until it goes.
class StandIn {
 public:
  // An abstract name starts at sun_path[1], and the zero left at sun_path[0] is what tells Linux
  // to create no file. The name must fit in sun_path, 108 bytes on Linux, together with that zero.
  static std::unique_ptr<StandIn> Unix(const std::string& name, bool abstract, Peer peer) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    name.copy(address.sun_path + offset, name.size());
    // The length stops at the last character, because every byte counted becomes part of an
    // abstract name, trailing zeros included. "/tmp/.X11-unix/X480" has 19 characters, so with
    // sun_path at offset 2 the length is 2 + 1 + 19 = 22. Passing sizeof address would bind a
    // different name from the one a client connects to.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
    return Start(::socket(AF_UNIX, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&address), length,
                 peer);
  }

  static std::unique_ptr<StandIn> Loopback(int port, Peer peer) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Start(::socket(AF_INET, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&address),
                 sizeof address, peer);
  }

  ~StandIn() {
    if (server_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      server_.join();
    }
    // Descriptors still at -1 belong to a Start that gave up early, for instance when bind failed
    // before the pipe was made.
    for (int fd : {fd_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

 private:
  StandIn(int fd, Peer peer) : fd_(fd), peer_(peer) {}

  // The StandIn owns the descriptor from the first statement on, so each early return closes it
  // through the destructor.
  static std::unique_ptr<StandIn> Start(int fd, sockaddr* address, socklen_t length, Peer peer) {
    std::unique_ptr<StandIn> standIn(new StandIn(fd, peer));
    if (fd < 0 || ::bind(fd, address, length) != 0 || ::pipe(standIn->stop_) != 0) return nullptr;
    // Without listen the name exists but a connection is refused.
    if (peer == Peer::kDead) return standIn;
    if (::listen(fd, SOMAXCONN) != 0) return nullptr;
    // A silent peer needs no thread: once listen has run, the kernel completes connections into
    // the backlog by itself, so connect succeeds and no byte ever comes back. The thread may keep
    // a raw pointer because moving the unique_ptr leaves the object where it is, and the
    // destructor joins before the object ends.
    if (peer != Peer::kSilent)
      standIn->server_ = std::thread([raw = standIn.get()] { raw->Serve(); });
    return standIn;
  }

  void Serve() {
    while (true) {
      pollfd waiting[] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // The stop pipe is looked at before accept, so a pending client can't delay the shutdown.
      if (::poll(waiting, 2, -1) < 0 || waiting[1].revents != 0) return;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      if (peer_ == Peer::kXServer || peer_ == Peer::kRefuses) {
        // The fixed part of an X11 connection setup is 12 bytes: byte order, padding, protocol
        // version and the lengths of the authorization name and data. Whatever follows it is left
        // unread.
        unsigned char setup[12];
        std::size_t got = 0;
        while (got < sizeof setup) {
          // A stream may deliver the setup in pieces, so reading goes on until all 12 bytes are
          // in, or the client closes or an error occurs.
          const ssize_t read = ::read(client, setup + got, sizeof setup - got);
          if (read <= 0) break;
          got += static_cast<std::size_t>(read);
        }
        // Success or Failed, protocol 11.0, in the byte order asked for ('l').
        const unsigned char status = peer_ == Peer::kXServer ? 1 : 0;
        // The 11 is sent low byte first in bytes 2 and 3, and the two zeros at the end say that no
        // further data follows.
        const unsigned char reply[8] = {status, 0, 11, 0, 0, 0, 0, 0};
        // A short setup or another byte order gets no reply, only the close below, which to the
        // client looks the same as kHangsUp.
        if (got == sizeof setup && setup[0] == 'l') (void)!::write(client, reply, sizeof reply);
      }
      ::close(client);
    }
  }

  int fd_;
  Peer peer_;
  // Serve polls the read end [0] and the destructor writes to [1]; -1 means the pipe was never
  // made.
  int stop_[2] = {-1, -1};
  std::thread server_;
};

// An X display number free both as an abstract socket and as a loopback port, taken by
// stand-ins of the given kind.
struct StandInDisplay {
  // Stays 0 with both pointers null when no number was free, so the pointers tell success, not the
  // number.
  int number = 0;
  std::unique_ptr<StandIn> local;
  std::unique_ptr<StandIn> tcp;
};

StandInDisplay TakeFreeXDisplay(int from, Peer peer) {
  for (int number = from; number < from + 100; ++number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // A socket file in this folder lives apart from the abstract namespace, so binding the
    // abstract name would not notice an X server that uses the file.
    if (::access(path.c_str(), F_OK) == 0) continue;
    auto local = StandIn::Unix(path, true, peer);
    if (!local) continue;
    // X over TCP uses port 6000 plus the display number, so display 480 listens on 6480. If the
    // port is taken, the continue below also releases the abstract name.
    auto tcp = StandIn::Loopback(6000 + number, peer);
    if (!tcp) continue;
    return {number, std::move(local), std::move(tcp)};
  }
  return {};
}

// The servers a session may name, each a stand-in: an X server that lets us in, one that
// refuses us, a forwarded port with nothing behind, a compositor, and what dead servers leave.
// Qt's platform plugins lie in one folder; another folder has none.
struct StandInSession {
  TempFolder folder;
  StandInDisplay x = TakeFreeXDisplay(480, Peer::kXServer);
  StandInDisplay forwarded = TakeFreeXDisplay(600, Peer::kHangsUp);
  StandInDisplay locked = TakeFreeXDisplay(650, Peer::kRefuses);
  // X display numbers, without the colon.
  const std::string answering = std::to_string(x.number);
  const std::string hangingUp = std::to_string(forwarded.number);
  const std::string refusing = std::to_string(locked.number);
  // With x on 480 this is "481".
  const std::string free = std::to_string(x.number + 1);  // nothing listens there
  // Wayland names in the runtime folder; X socket paths there.
  std::unique_ptr<StandIn> compositor =
      StandIn::Unix((folder.path() / "wayland-test").string(), false, Peer::kSilent);
  // The socket file is there on disk, so a probe that only checked for the file would wrongly find
  // a compositor.
  std::unique_ptr<StandIn> deadCompositor =
      StandIn::Unix((folder.path() / "wayland-dead").string(), false, Peer::kDead);
  // Reached by its path rather than by a display number, yet it answers the connection setup like
  // the numbered display.
  std::unique_ptr<StandIn> xSocketFile =
      StandIn::Unix((folder.path() / "X-socket").string(), false, Peer::kXServer);
  std::unique_ptr<StandIn> deadX =
      StandIn::Unix((folder.path() / "X-dead").string(), false, Peer::kDead);
  const std::string runtime = folder.path().string();
  const std::string withPlugins = (folder.path() / "plugins").string();
  const std::string withoutPlugins = (folder.path() / "no-plugins").string();

  StandInSession() {
    std::filesystem::create_directories(withoutPlugins);
    std::filesystem::create_directories(withPlugins);
    // The plugins are empty files: the expected results rest on their names being present, not on
    // their content. There is none for "bogus", the platform one row asks for.
    folder.Write("plugins/libqwayland-generic.so", "");
    folder.Write("plugins/libqoffscreen.so", "");
    folder.Write("plugins/libqxcb.so", "");
  }

  // Must hold before any name is used: a display that was not found keeps number 0, and ":0" may
  // well be the real desktop of whoever runs the test.
  bool Started() const {
    return x.local && x.tcp && forwarded.local && forwarded.tcp && locked.local && locked.tcp &&
           compositor && deadCompositor && xSocketFile && deadX;
  }

  // The runtime folder is set in every case, so a bare Wayland name such as "wayland-test" can be
  // found there.
  DisplaySettings Settings(const std::string& display, const std::string& waylandDisplay,
                           const std::string& qtPlatforms,
                           std::vector<std::string> qtPluginFolders) const {
    DisplaySettings settings;
    settings.x11Display = display;
    settings.waylandDisplay = waylandDisplay;
    settings.runtimeFolder = runtime;
    settings.qtPlatforms = qtPlatforms;
    settings.qtPlatformPluginFolders = std::move(qtPluginFolders);
    return settings;
  }
};

TEST(DisplayProbe, WindowsOnlyWhereTheDisplayAnswersAndQtCanReachIt) {
  StandInSession session;
  ASSERT_TRUE(session.Started()) << "no free X display number or socket for the stand-ins";
  ASSERT_NE(session.x.number + 1, session.forwarded.number);
  const std::string& answering = session.answering;
  const std::string& hangingUp = session.hangingUp;
  const std::string& refusing = session.refusing;
  const std::string& free = session.free;
  const std::string& runtime = session.runtime;

  struct Row {
    const char* label;
    std::string display;
    std::string waylandDisplay;
    std::string qtPlatforms;
    // Picks the folder with the plugin files or the empty one.
    bool pluginsInstalled;
    bool canOpenWindows;
    // Empty when no window can be opened, but also when one can and no platform is singled out:
    // both displays answer, or qtPlatforms already names the choice.
    std::string qtPlatform;
  };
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
      {"an X socket whose server died", runtime + "/X-dead", "", "", true, false, ""},
      {"a forwarded X port with no server behind", "localhost:" + hangingUp, "", "", true, false,
       ""},
      {"a local socket that hangs up", ":" + hangingUp, "", "", true, false, ""},
      {"an X server that refuses us", ":" + refusing, "", "", true, false, ""},
      {"an X server over TCP that refuses us", "127.0.0.1:" + refusing, "", "", true, false, ""},
      {"X refusing us, Wayland answering", ":" + refusing, "wayland-test", "", true, true,
       "wayland"},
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
  // The label names the failing row, and EXPECT rather than ASSERT lets the remaining rows run.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WindowAccess access = ProbeWindowAccess(
        session.Settings(row.display, row.waylandDisplay, row.qtPlatforms,
                         {row.pluginsInstalled ? session.withPlugins : session.withoutPlugins}));
    EXPECT_EQ(access.canOpenWindows, row.canOpenWindows);
    EXPECT_EQ(access.qtPlatform, row.qtPlatform);
  }
}

// A mail client brings its own toolkit: only the display itself is asked, never Qt's settings.
TEST(DisplayProbe, DisplayAnswersForAnyProgramWhereItsServerAnswers) {
  StandInSession session;
  ASSERT_TRUE(session.Started()) << "no free X display number or socket for the stand-ins";
  ASSERT_NE(session.x.number + 1, session.forwarded.number);
  const std::string answering = ":" + session.answering;
  const std::string hangingUp = ":" + session.hangingUp;
  const std::string refusing = ":" + session.refusing;
  const std::string free = ":" + session.free;

  struct Row {
    const char* label;
    std::string display;
    std::string waylandDisplay;
    std::string qtPlatforms;
    // A list rather than a flag, so that a row can pass no folder at all.
    std::vector<std::string> qtPluginFolders;
    bool answers;
  };
  // Qt's plugins are all there: they must not make a display of their own.
  const std::vector<std::string> plugins = {session.withPlugins};
  // Two rows give the opposite of the first test for the same settings: "bogus" with X answering
  // is true here and false there, while offscreen with nothing at the X display is false here and
  // true there.
  const Row rows[] = {
      {"X display answering", answering, "", "", plugins, true},
      {"X display over TCP answering", "127.0.0.1" + answering, "", "", plugins, true},
      {"X port that hangs up", hangingUp, "", "", plugins, false},
      {"X server that refuses us", refusing, "", "", plugins, false},
      {"nothing at the X display", free, "", "", plugins, false},
      {"no display named", "", "", "", plugins, false},
      {"Wayland compositor answering", "", "wayland-test", "", plugins, true},
      {"Wayland compositor answering, Qt without its plugin", "", "wayland-test", "", {}, true},
      {"no compositor at the Wayland name", "", "nowhere", "", plugins, false},
      {"X silent, Wayland answering", free, "wayland-test", "", plugins, true},
      {"Qt told offscreen, no display named", "", "", "offscreen", plugins, false},
      {"Qt told offscreen, nothing at the X display", free, "", "offscreen", plugins, false},
      {"Qt told a platform it does not have, X answering", answering, "", "bogus", plugins, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(DisplayAnswers(session.Settings(row.display, row.waylandDisplay, row.qtPlatforms,
                                              row.qtPluginFolders)),
              row.answers);
  }
}

TEST(DisplayProbe, AWaylandNameNeedsTheRuntimeFolder) {
  TempFolder folder;
  auto compositor = StandIn::Unix((folder.path() / "wayland-test").string(), false, Peer::kSilent);
  ASSERT_TRUE(compositor);
  DisplaySettings settings;
  settings.waylandDisplay = "wayland-test";
  // One folder serves for both plugins and socket. The plugin is in place before the first probe,
  // so only the unset runtime folder can explain the false result.
  settings.qtPlatformPluginFolders = {folder.path().string()};
  folder.Write("libqwayland-generic.so", "");
  EXPECT_FALSE(ProbeWindowAccess(settings).canOpenWindows);
  // The single change between the two probes: the bare name now resolves to the socket that has
  // been listening all along.
  settings.runtimeFolder = folder.path().string();
  EXPECT_TRUE(ProbeWindowAccess(settings).canOpenWindows);
}

}  // namespace
}  // namespace mailprep
