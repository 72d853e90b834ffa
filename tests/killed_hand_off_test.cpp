// A hand-off that writes files (Claws Mail's body file), with mailprep killed (SIGKILL, by
// strace's fault injection) as it enters each step: what that run leaves, a later run removes
// once no live run can need it, and never the files a live run's client has still to read.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_sandbox.h"

namespace mailprep {
namespace {

namespace fs = std::filesystem;

constexpr char kStrace[] = "/usr/bin/strace";
constexpr char kTracedCalls[] = "trace=mkdir,inotify_init1,openat,write,clone";
// Older than any live run keeps its files (the watcher's hour), as a later run judges it.
constexpr auto kLongAgo = std::chrono::hours(3);
constexpr auto kLiveFor = std::chrono::minutes(55);

// One step of the hand-off, as mailprep's main thread enters it: the call and the first line of
// a plain run's trace, after the one before it, that holds `marker`.
struct Step {
  const char* label;
  const char* call;
  const char* marker;
  bool leavesAFolder;
};

class KilledHandOff : public ::testing::Test, public DesktopSandbox {
 protected:
  void SetUp() override {
    Create();
    DeclareHandler("claws-mail", "claws-mail %u");
    // Reads the files of ours it is handed, once "release" is there if "hold" is.
    std::string script = R"(#!/bin/sh
while [ -e ROOT/hold ] && [ ! -e ROOT/release ]; do sleep 0.02; done
for a in "$@"; do
  case "$a" in "$XDG_RUNTIME_DIR"/mailprep/*) cat "$a" > ROOT/read.$$ ;; esac
done
)";
    for (auto at = script.find("ROOT"); at != std::string::npos; at = script.find("ROOT", at)) {
      script.replace(at, 4, Root());
    }
    InstallProgram("claws-mail", script);
  }

  ProgramStart HandOff(const std::string& body, std::vector<std::string> straceOptions = {}) {
    ProgramStart start = Start({"to:ann@example.com", "body:" + body}, SandboxDisplay::kOffscreen);
    if (!straceOptions.empty()) {
      straceOptions.push_back(MAILPREP_PROGRAM);
      straceOptions.insert(straceOptions.end(), start.arguments.begin(), start.arguments.end());
      start.arguments = std::move(straceOptions);
      start.program = kStrace;
      // LeakSanitizer stops the threads with ptrace, which a traced program cannot.
      start.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    }
    return start;
  }

  std::set<fs::path> HandOffFolders() const {
    std::set<fs::path> folders;
    if (!fs::exists(root() / "run/mailprep")) return folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(root() / "run/mailprep")) {
      if (entry.path().filename().string().starts_with("send-")) folders.insert(entry.path());
    }
    return folders;
  }

  // How many calls of `step.call` the main thread makes up to the step, in a plain run's trace
  // whose earlier steps came first; 0 when the step is not there.
  int CallsUpTo(const std::string& trace, const std::vector<Step>& steps, std::size_t index) {
    std::istringstream lines(trace);
    std::string line;
    std::map<std::string, int> counts;
    std::size_t next = 0;
    while (std::getline(lines, line)) {
      const std::string call = line.substr(0, line.find('('));
      if (call.empty() || line.starts_with("---") || line.starts_with("+++")) continue;
      ++counts[call];
      if (call == steps[next].call && line.find(steps[next].marker) != std::string::npos) {
        if (next == index) return counts[call];
        ++next;
      }
    }
    return 0;
  }
};

TEST_F(KilledHandOff, LaterRunRemovesWhatAKilledRunLeftAndKeepsWhatALiveRunNeeds) {
  ASSERT_TRUE(fs::exists(kStrace)) << "strace (scripts/test.sh installs it)";
  const std::vector<Step> steps = {
      {"making its folder", "mkdir", "/send-", false},
      {"watching its folder", "inotify_init1", "", true},
      {"creating the body file", "openat", "/message.txt", true},
      {"starting the mail client", "clone", "SIGCHLD", true},
      {"starting the watcher", "clone", "SIGCHLD", true},
  };
  const std::string trace = (root() / "trace").string();
  ProgramRun plain = RunProgram(HandOff("plain run", {"-o", trace, "-e", kTracedCalls}));
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  ASSERT_TRUE(WaitUntilPrivateFilesAreGone());
  const std::string plainTrace = ReadWholeFile(trace);

  for (std::size_t index = 0; index < steps.size(); ++index) {
    const Step& step = steps[index];
    SCOPED_TRACE(step.label);
    const int calls = CallsUpTo(plainTrace, steps, index);
    ASSERT_GT(calls, 0) << plainTrace;

    // The killed run.
    const std::string inject =
        std::string("inject=") + step.call + ":signal=KILL:when=" + std::to_string(calls);
    ProgramRun killed = RunProgram(
        HandOff(std::string("killed while ") + step.label,
                {"-o", "/dev/null", "-e", std::string("trace=") + step.call, "-e", inject}));
    EXPECT_NE(killed.exitStatus, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a started client reads
    const std::set<fs::path> left = HandOffFolders();
    EXPECT_EQ(left.size(), step.leavesAFolder ? 1u : 0u);
    for (const fs::path& folder : left) {
      fs::last_write_time(folder, fs::file_time_type::clock::now() - kLongAgo);
    }

    // A live run whose client has not read its file yet, and then a later run.
    WriteFile(root() / "hold", "");
    ProgramRun live = RunProgram(HandOff("live run"));
    ASSERT_EQ(live.exitStatus, 0) << live.err;
    std::set<fs::path> liveFolders = HandOffFolders();
    for (const fs::path& folder : left) liveFolders.erase(folder);
    ASSERT_EQ(liveFolders.size(), 1u);
    const fs::path liveFile = *liveFolders.begin() / "message.txt";
    ASSERT_TRUE(fs::exists(liveFile));
    // Its client has kept it waiting for most of the hour its watcher gives it.
    fs::last_write_time(*liveFolders.begin(), fs::file_time_type::clock::now() - kLiveFor);

    ProgramRun later = RunProgram(HandOff("later run"));
    EXPECT_EQ(later.exitStatus, 0) << later.err;

    for (const fs::path& folder : left) EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_EQ(ReadWholeFile(liveFile), "live run");
    WriteFile(root() / "release", "");
    EXPECT_TRUE(WaitUntilPrivateFilesAreGone());
    fs::remove(root() / "hold");
    fs::remove(root() / "release");
  }
}

}  // namespace
}  // namespace mailprep
