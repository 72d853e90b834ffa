// End to end: the built program hands an attachment to a mail client in a Flatpak or a Snap,
// and the client reads the file under the path it is given. The Flatpak's documents come from
// the real document portal on a session bus of the test's own; the Snap's command is in a view
// of this machine made with bwrap, and what the snap reads is read in a view with its own /tmp.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_sandbox.h"

extern char** environ;

namespace mailprep {
namespace {

namespace fs = std::filesystem;

constexpr char kAppId[] = "org.mozilla.Thunderbird";

// A program's exit status, or -1.
int RunTool(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A session bus listening where the sandbox's program looks for it, `runtime`/bus; the
// document portal it starts mounts itself at `runtime`/doc.
class SessionBusAt {
 public:
  explicit SessionBusAt(const fs::path& runtime) : runtime_(runtime) {
    std::string address = "--address=unix:path=" + (runtime / "bus").string();
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", address.c_str(), nullptr};
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (::posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv),
                       environ) != 0) {
      daemon_ = -1;
      return;
    }
    for (int round = 0; round < 500 && !fs::exists(runtime / "bus"); ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~SessionBusAt() {
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
    RunTool({"fusermount3", "-u", "-z", (runtime_ / "doc").string()});
  }
  SessionBusAt(const SessionBusAt&) = delete;
  SessionBusAt& operator=(const SessionBusAt&) = delete;
  bool Listening() const { return daemon_ > 0 && fs::exists(runtime_ / "bus"); }

 private:
  fs::path runtime_;
  pid_t daemon_ = -1;
};

class SandboxedMailClient : public ::testing::Test, public DesktopSandbox {
 protected:
  void SetUp() override {
    Create();
    fs::create_directories(root() / "home/out");
    WriteFile(root() / "work/Q3-final.pdf", "the final report");
  }

  // The file the client was handed as its attachment, from its -compose list.
  std::string HandedPath() {
    std::optional<Recording> recording = WaitForRecording();
    if (!recording || recording->arguments.empty()) return "";
    const std::string& list = recording->arguments.back();
    const std::string key = "attachment=file://";
    auto at = list.find(key);
    return at == std::string::npos ? "" : list.substr(at + key.size());
  }
};

// The document portal names a document by the file itself: a link of another name is handed
// over by a copy of the file under the name the user gave, in the application's own folder.
TEST_F(SandboxedMailClient, FlatpakClientReadsAFileGivenThroughALinkOfAnotherName) {
  if (int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC); fuse < 0) {
    GTEST_SKIP() << "/dev/fuse cannot be opened here: the document portal cannot mount";
  } else {
    ::close(fuse);
  }
  SessionBusAt bus(root() / "run");
  ASSERT_TRUE(bus.Listening());
  DeclareHandler(kAppId, std::string("flatpak run --branch=stable --arch=x86_64 ") +
                             "--command=thunderbird --file-forwarding " + kAppId + " @@u %u @@");
  std::ofstream(root() / "data/applications" / (std::string(kAppId) + ".desktop"), std::ios::app)
      << "X-Flatpak=" << kAppId << "\n";
  InstallRecordingClient("flatpak");
  fs::create_symlink(root() / "work/Q3-final.pdf", root() / "home/out/report.pdf");

  ProgramRun run =
      RunProgram(Start({"to:ann@example.com", "att:" + Root() + "/home/out/report.pdf"},
                       SandboxDisplay::kOffscreen));

  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::string handed = HandedPath();
  EXPECT_EQ(fs::path(handed).filename(), "report.pdf") << handed;
  // What the application sees: its documents, and its own folder where it is on the host.
  const std::string documents = "/run/user/" + std::to_string(::getuid()) + "/doc/";
  const std::string own = Root() + "/home/.var/app/" + kAppId + "/";
  std::string seen = "(not in the application's sight)";
  if (handed.starts_with(documents)) {
    seen = ReadWholeFile(root() / "run/doc/by-app" / kAppId / handed.substr(documents.size()));
  } else if (handed.starts_with(own)) {
    seen = ReadWholeFile(handed);
  }
  EXPECT_EQ(seen, "the final report") << handed;
}

// A snap reads the home folder but has a /tmp of its own: a link in the home folder to a file
// elsewhere is handed over by a copy in the snap's folder.
TEST_F(SandboxedMailClient, SnapClientReadsAFileGivenThroughALinkOutOfItsSight) {
  DeclareHandler("thunderbird_thunderbird", "/snap/bin/thunderbird %u");
  InstallRecordingClient("thunderbird");
  fs::create_symlink(root() / "work/Q3-final.pdf", root() / "home/out/report.pdf");
  // This machine as it is, and /snap/bin/thunderbird.
  std::vector<std::string> view = {"--cap-add", "ALL"};
  for (const fs::directory_entry& entry : fs::directory_iterator("/")) {
    const std::string path = entry.path().string();
    if (path == "/proc" || path == "/dev" || path == "/snap") continue;
    if (entry.is_symlink()) {
      view.insert(view.end(), {"--symlink", fs::read_symlink(path).string(), path});
    } else {
      view.insert(view.end(), {"--bind", path, path});
    }
  }
  view.insert(view.end(),
              {"--dev-bind", "/dev", "/dev", "--proc", "/proc", "--ro-bind",
               Root() + "/bin/thunderbird", "/snap/bin/thunderbird", "--", MAILPREP_PROGRAM,
               "to:ann@example.com", "att:" + Root() + "/home/out/report.pdf"});
  ProgramStart start = Start({}, SandboxDisplay::kOffscreen);
  start.program = "/usr/bin/bwrap";
  start.arguments = view;

  ProgramRun run = RunProgram(start);

  ASSERT_NE(run.exitStatus, 127) << "bwrap cannot run here: " << run.err;
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::string handed = HandedPath();
  EXPECT_EQ(fs::path(handed).filename(), "report.pdf") << handed;
  // Read as the snap reads it: the home folder, and a /tmp of its own.
  TempFolder io;
  const std::string home = Root() + "/home";
  int status = RunTool({"bwrap", "--dev-bind", "/", "/", "--tmpfs", "/tmp", "--bind", home, home,
                        "--bind", io.path().string(), io.path().string(), "--", "cp", handed,
                        (io.path() / "seen").string()});
  EXPECT_EQ(status, 0) << "the snap cannot read " << handed;
  EXPECT_EQ(ReadWholeFile(io.path() / "seen"), "the final report") << handed;
}

}  // namespace
}  // namespace mailprep
