// The built program end to end: box captions follow the name it was started by, and a
// display, when there is one, is used without Qt taking any of the parameters.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "temp_folder.h"
#include "virtual_screen.h"

namespace mailprep {
namespace {

// The program under another name, as a user who renamed or linked it would start it.
std::string ProgramNamed(const TempFolder& folder, const std::string& name) {
  std::filesystem::path link = folder.path() / name;
  std::filesystem::create_symlink(std::filesystem::absolute(MAILPREP_PROGRAM), link);
  return link.string();
}

TEST(ShellProgram, WithoutDisplayEachBoxIsALineAndTheTitleFollowsTheProgramName) {
  TempFolder folder;
  const std::string missing = "ctrf:" + (folder.path() / "missing.txt").string();
  struct Row {
    const char* label;
    std::string program;
    const char* mailClient;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string out;
    std::string err;
  };
  const Row rows[] = {
      {"missing control file",
       MAILPREP_PROGRAM,
       "print",
       {missing},
       1,
       "",
       "mailprep: File not found.\n"},
      {"missing control file, renamed upper case",
       ProgramNamed(folder, "MAILER.EXE"),
       "print",
       {missing},
       1,
       "",
       "Mailer: File not found.\n"},
      {"missing control file, name with two dots",
       ProgramNamed(folder, "mail.tool.exe"),
       "print",
       {missing},
       1,
       "",
       "mail: File not found.\n"},
      {"failed logon keeps its own caption",
       ProgramNamed(folder, "MAILER2.EXE"),
       "none",
       {"sub:Report"},
       2,
       "",
       "Erreur: Erreur pendant l'envoi du mail\n"},
      {"dry run",
       ProgramNamed(folder, "MAILER3.EXE"),
       "print",
       {"sub:Report"},
       0,
       "logon ui=0 profile=\"\" password=\"\" flags=3\n"
       "send session=1 ui=0 flags=8\n"
       "subject \"Report\"\n"
       "logoff session=1 ui=0 flags=0\n",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start;
    start.program = row.program;
    start.arguments = row.arguments;
    start.environment["MAILPREP_CLIENT"] = row.mailClient;
    ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.exitStatus, row.exitStatus);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }
}

// With a display the job runs in the window and hands over the application window's handle;
// without one the handle is 0. Qt's offscreen platform stands in for a screen.
TEST(ShellProgram, DisplayChoiceAndQtOptionsStayOurParameters) {
  TempFolder runtimeFolder;  // a private runtime folder keeps Qt quiet on stderr
  struct Row {
    const char* label;
    std::optional<std::string> display;
    std::optional<std::string> waylandDisplay;
    bool windowed;
  };
  const Row rows[] = {
      {"neither set", std::nullopt, std::nullopt, false},
      {"both empty", "", "", false},
      {"X display", ":0", std::nullopt, true},
      {"Wayland display only", std::nullopt, "wayland-0", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start;
    // Each option Qt knows would take the parameter behind it away if Qt saw the command line.
    start.arguments = {"-style", "sub:Report", "-qwindowtitle", "to:ann@example.com", "body:Hello"};
    start.environment = {{"DISPLAY", row.display},
                         {"WAYLAND_DISPLAY", row.waylandDisplay},
                         {"QT_QPA_PLATFORM", "offscreen"},
                         {"XDG_RUNTIME_DIR", runtimeFolder.path().string()},
                         {"MAILPREP_CLIENT", "print"}};
    ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const std::string logonOfNoWindow = "logon ui=0 ";
    EXPECT_EQ(run.out.starts_with(logonOfNoWindow), !row.windowed) << run.out;
    EXPECT_TRUE(run.out.starts_with("logon ui=")) << run.out;
    EXPECT_NE(run.out.find("subject \"Report\"\nnote \"Hello\"\n"
                           "recip to \"ann@example.com\" \"SMTP:ann@example.com\"\n"),
              std::string::npos)
        << run.out;
  }
}

// A display named but not answering: Qt would abort on it, so the run goes on without windows.
TEST(ShellProgram, DisplayThatDoesNotAnswerGivesTheRunWithoutWindows) {
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X97")) << "an X server runs at :97";
  TempFolder folder;
  const std::string missing = "ctrf:" + (folder.path() / "missing.txt").string();
  struct Row {
    const char* label;
    std::optional<std::string> display;
    std::optional<std::string> waylandDisplay;
    std::optional<std::string> qtPlatform;
  };
  const Row rows[] = {
      {"X display with nothing there", ":97", std::nullopt, std::nullopt},
      {"X display over TCP with nothing there", "localhost:97", std::nullopt, std::nullopt},
      {"Wayland name without a compositor", std::nullopt, "nowhere", std::nullopt},
      {"both named, neither answering", ":97", "nowhere", std::nullopt},
      {"Qt told xcb, nothing there", ":97", std::nullopt, "xcb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start;
    start.arguments = {"sub:Report", missing};
    start.environment = {{"DISPLAY", row.display},
                         {"WAYLAND_DISPLAY", row.waylandDisplay},
                         {"QT_QPA_PLATFORM", row.qtPlatform},
                         {"XDG_RUNTIME_DIR", folder.path().string()},
                         {"MAILPREP_CLIENT", "print"}};
    ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mailprep: File not found.\n");
  }
}

// An X display that answers gets the windows, also where Qt would first try Wayland.
TEST(ShellProgram, AnsweringXDisplayGetsTheWindowsEvenWhereQtWouldTryWaylandFirst) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh adds it)";
  VirtualScreen screen;
  ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
  TempFolder runtimeFolder;
  struct Row {
    const char* label;
    std::optional<std::string> waylandDisplay;
    std::optional<std::string> sessionType;
  };
  const Row rows[] = {
      {"X only", std::nullopt, std::nullopt},
      {"a Wayland session whose compositor does not answer", "nowhere", "wayland"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start;
    start.arguments = {"sub:Report"};
    start.environment = {{"DISPLAY", screen.display()},
                         {"WAYLAND_DISPLAY", row.waylandDisplay},
                         {"XDG_SESSION_TYPE", row.sessionType},
                         {"QT_QPA_PLATFORM", std::nullopt},
                         {"XDG_RUNTIME_DIR", runtimeFolder.path().string()},
                         {"MAILPREP_CLIENT", "print"}};
    ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");  // Qt did not have to look for a platform that is not there
    EXPECT_TRUE(run.out.starts_with("logon ui=")) << run.out;
    EXPECT_FALSE(run.out.starts_with("logon ui=0 ")) << run.out;  // a window's handle
    EXPECT_NE(run.out.find("subject \"Report\"\n"), std::string::npos) << run.out;
  }
}

// A socket bound where X servers listen for display `number` (the abstract name); -1 when taken.
int XDisplaySocket(int number, bool listening) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
  name.copy(address.sun_path + 1, name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ready =
      fd >= 0 && (listening ? ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                                  ::listen(fd, SOMAXCONN) == 0
                            : ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0);
  if (!ready && fd >= 0) ::close(fd);
  return ready ? fd : -1;
}

// An X display of the test's own: it answers the connection setup of its first client alone
// and hangs up on the others, as a display that answers a probe but not Qt; or it passes each
// connection on to the X server `behind` and, once its last client has left, hangs up on new
// ones for a while, as an X server without -noreset does while it resets.
class XStandIn {
 public:
  enum class Kind { kAnswersFirstOnly, kResetsWhenLastLeaves };

  XStandIn(Kind kind, int behind) : kind_(kind), behind_(behind) {
    for (int number = 700; number < 800 && listening_ < 0; ++number) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
      listening_ = XDisplaySocket(number, true);
      if (listening_ >= 0) display_ = ":" + std::to_string(number);
    }
    if (listening_ >= 0 && ::pipe(stop_) == 0) server_ = std::thread([this] { Serve(); });
  }
  ~XStandIn() {
    if (server_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      server_.join();
    }
    for (std::thread& connection : connections_) connection.join();
    for (int fd : {listening_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  XStandIn(const XStandIn&) = delete;
  XStandIn& operator=(const XStandIn&) = delete;

  const std::string& display() const { return display_; }  // empty: none

 private:
  static constexpr auto kResetTime = std::chrono::seconds(3);

  void Serve() {
    bool first = true;
    while (true) {
      pollfd waiting[] = {{listening_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(waiting, 2, -1) < 0 || waiting[1].revents != 0) break;
      const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (kind_ == Kind::kAnswersFirstOnly) {
        if (!first) {
          ::close(client);
          continue;
        }
        first = false;
        unsigned char setup[12];
        (void)!::read(client, setup, sizeof setup);
        const unsigned char success[8] = {1, 0, 11, 0, 0, 0, 0, 0};
        (void)!::write(client, success, sizeof success);
        kept_.push_back(client);
        continue;
      }
      // A client gone is gone at once for the server, however late our threads see it.
      std::size_t live = 0;
      for (int& watched : watched_) {
        pollfd state{watched, POLLRDHUP, 0};
        if (watched >= 0 && ::poll(&state, 1, 0) == 1 &&
            (state.revents & (POLLRDHUP | POLLHUP)) != 0) {
          ::close(watched);
          watched = -1;
        }
        if (watched >= 0) ++live;
      }
      const auto now = std::chrono::steady_clock::now();
      if (live == 0 && !watched_.empty() && now < lastServed_ + kResetTime) {
        ::close(client);
        continue;
      }
      lastServed_ = now;
      watched_.push_back(::dup(client));
      const int server = XDisplaySocket(behind_, false);
      if (server < 0) {
        ::close(client);
        continue;
      }
      connections_.emplace_back([this, client, server] { Pass(client, server); });
    }
    for (int fd : kept_) ::close(fd);
    for (int fd : watched_) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Both ways, each in a thread of its own (an X server and its client may both be writing),
  // until either side or the test ends.
  void Pass(int client, int server) {
    std::thread back([this, client, server] { Copy(server, client); });
    Copy(client, server);
    back.join();
    ::close(client);
    ::close(server);
  }

  void Copy(int from, int to) {
    char buffer[65536];
    while (true) {
      pollfd ready[] = {{from, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0 || ready[1].revents != 0) break;
      const ssize_t got = ::read(from, buffer, sizeof buffer);
      if (got <= 0 || ::write(to, buffer, static_cast<std::size_t>(got)) != got) break;
    }
    // The other way ends with this one.
    ::shutdown(from, SHUT_RDWR);
    ::shutdown(to, SHUT_RDWR);
  }

  Kind kind_;
  int behind_;
  int listening_ = -1;
  int stop_[2] = {-1, -1};
  std::string display_;
  std::thread server_;
  std::vector<std::thread> connections_;
  std::vector<int> kept_;
  std::vector<int> watched_;  // a descriptor of each client's connection, -1 once it left
  std::chrono::steady_clock::time_point lastServed_;
};

// An X authority file (as xauth writes it) with one cookie for every display.
std::string AuthorityFile(const TempFolder& folder, const std::string& name,
                          const std::string& cookie) {
  auto field = [](const std::string& bytes) {
    return std::string{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size())} +
           bytes;
  };
  std::string entry;
  if (!cookie.empty()) {
    entry = std::string("\xFF\xFF", 2) + field("") + field("") + field("MIT-MAGIC-COOKIE-1") +
            field(cookie);
  }
  return folder.Write(name, entry);
}

// A display Qt cannot open, whatever the reason, gives the run without windows, as no display
// does; one it can open gives the windows.
TEST(ShellProgram, XDisplayThatRefusesQtGivesTheRunWithoutWindows) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh adds it)";
  TempFolder folder;
  const std::string cookie = "0123456789abcdef";
  const std::string serverCookies = AuthorityFile(folder, "server", cookie);
  const std::string noCookies = AuthorityFile(folder, "none", "");
  const std::string otherCookies = AuthorityFile(folder, "other", "fedcba9876543210");
  VirtualScreen locked({"-auth", serverCookies, "-noreset"});
  VirtualScreen open({"-noreset"});
  ASSERT_FALSE(locked.display().empty() || open.display().empty()) << "Xvfb did not start";
  XStandIn answersOnce(XStandIn::Kind::kAnswersFirstOnly, -1);
  XStandIn resetting(XStandIn::Kind::kResetsWhenLastLeaves, std::stoi(open.display().substr(1)));
  ASSERT_FALSE(answersOnce.display().empty() || resetting.display().empty())
      << "no free X display number for the stand-ins";
  struct Row {
    const char* label;
    std::string display;
    std::string authority;
    bool windowed;
  };
  const Row rows[] = {
      {"an X server that wants a cookie, none given", locked.display(), noCookies, false},
      {"an X server that wants a cookie, another given", locked.display(), otherCookies, false},
      {"an X server given its cookie", locked.display(), serverCookies, true},
      {"a display that answers the first client alone", answersOnce.display(), noCookies, false},
      {"an X server that resets when its last client leaves", resetting.display(), noCookies, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start;
    start.arguments = {"sub:Report"};
    start.environment = {{"DISPLAY", row.display},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"QT_QPA_PLATFORM", std::nullopt},
                         {"XAUTHORITY", row.authority},
                         // The stand-in passes bytes, not the descriptors of shared memory.
                         {"QT_XCB_NO_MITSHM", "1"},
                         {"XDG_RUNTIME_DIR", folder.path().string()},
                         {"MAILPREP_CLIENT", "print"}};
    ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("logon ui=")) << run.out;
    EXPECT_EQ(run.out.starts_with("logon ui=0 "), !row.windowed) << run.out;
    EXPECT_NE(run.out.find("subject \"Report\"\n"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace mailprep
