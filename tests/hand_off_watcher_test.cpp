// The watcher that removes a hand-off's files once the client has read them outlives the run,
// for up to an hour when the client never reads them: it holds the paths it was given, and
// nothing of the mail.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_sandbox.h"

namespace mailprep {
namespace {

namespace fs = std::filesystem;

// Whether any readable mapping of the process holds one of `texts`; one flag each.
std::vector<bool> MemoryHolds(pid_t pid, const std::vector<std::string>& texts) {
  std::vector<bool> found(texts.size(), false);
  const std::string proc = "/proc/" + std::to_string(pid);
  int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) return found;
  std::ifstream maps(proc + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t dash = line.find('-'), space = line.find(' ');
    if (dash == std::string::npos || space == std::string::npos || line[space + 1] != 'r') continue;
    const unsigned long start = std::stoul(line.substr(0, dash), nullptr, 16);
    const unsigned long end = std::stoul(line.substr(dash + 1, space - dash - 1), nullptr, 16);
    // The sanitizers' shadow memory spans terabytes and holds no bytes of the program's own.
    constexpr unsigned long kLargestMapping = 1ul << 30;
    if (end - start > kLargestMapping) continue;
    std::string bytes(end - start, '\0');
    ssize_t got = ::pread(memory, bytes.data(), bytes.size(), static_cast<off_t>(start));
    if (got <= 0) continue;  // [vvar] and the like
    bytes.resize(static_cast<std::size_t>(got));
    for (std::size_t index = 0; index < texts.size(); ++index) {
      if (bytes.find(texts[index]) != std::string::npos) found[index] = true;
    }
  }
  ::close(memory);
  return found;
}

class HandOffWatcher : public ::testing::Test, public DesktopSandbox {
 protected:
  void SetUp() override {
    Create();
    DeclareHandler("claws-mail", "claws-mail %u");
    // A client that never opens its compose window, so never reads the body file.
    InstallProgram("claws-mail", "#!/bin/sh\nexit 0\n");
  }
  void TearDown() override {
    if (watcher_) ::kill(*watcher_, SIGTERM);
  }

  // The process that watches the sandbox's hand-off folder: it has our runtime folder and an
  // inotify descriptor. Waits up to 10 s for it.
  std::optional<pid_t> FindWatcher() {
    const std::string runtime = "XDG_RUNTIME_DIR=" + Root() + "/run";
    for (int round = 0; round < 500 && !watcher_; ++round) {
      for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string environment = ReadWholeFile(entry.path() / "environ");
        if (environment.find(runtime + '\0') == std::string::npos) continue;
        std::error_code error;
        for (const fs::directory_entry& fd : fs::directory_iterator(entry.path() / "fd", error)) {
          if (fs::read_symlink(fd.path(), error).string() == "anon_inode:inotify") {
            watcher_ = std::stoi(name);
          }
        }
      }
      if (!watcher_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return watcher_;
  }

 private:
  std::optional<pid_t> watcher_;
};

TEST_F(HandOffWatcher, HoldsThePathsItWasGivenAndNothingOfTheMail) {
  const std::string attachment = Work() + "/attachment-7f3a9c.pdf";
  WriteFile(attachment, "%PDF");
  struct Row {
    const char* label;
    std::string parameter;
    std::string text;  // what the watcher must not hold
  };
  const std::vector<Row> rows = {
      {"the body", "body:first line 5c81e0d2 of the body", "5c81e0d2"},
      {"another line of the body", "body:second line 9b27f4aa", "9b27f4aa"},
      {"the subject", "sub:subject 3e6d1b07", "3e6d1b07"},
      {"a recipient", "to:ann.4d90c2e1@example.com", "4d90c2e1"},
      {"a recipient's name", "toname:Ann 8a2f5b63", "8a2f5b63"},
      {"an attachment's path", "att:" + attachment, "attachment-7f3a9c"},
  };
  std::vector<std::string> parameters, texts;
  for (const Row& row : rows) {
    parameters.push_back(row.parameter);
    texts.push_back(row.text);
  }
  ProgramRun run = RunProgram(Start(parameters, SandboxDisplay::kOffscreen));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(root() / "run/mailprep")) {
    folders.push_back(entry.path());
  }
  ASSERT_EQ(folders.size(), 1u);
  const std::string bodyFile = (folders[0] / "message.txt").string();
  ASSERT_TRUE(fs::exists(bodyFile)) << "the client has not read it yet";

  std::optional<pid_t> watcher = FindWatcher();
  ASSERT_TRUE(watcher);
  texts.push_back(bodyFile);
  const std::vector<bool> held = MemoryHolds(*watcher, texts);
  for (std::size_t index = 0; index < rows.size(); ++index) {
    SCOPED_TRACE(rows[index].label);
    EXPECT_FALSE(held[index]);
  }
  EXPECT_TRUE(held.back()) << "the path of the file it removes";
}

}  // namespace
}  // namespace mailprep
