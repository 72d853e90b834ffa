#pragma once

// A throw-away desktop for the built program: its own HOME and XDG folders, a declared default
// mailto handler, and recording stand-ins named like the real mail clients.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "virtual_screen.h"

namespace mailprep {

inline std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    auto end = text.find(separator);
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

inline void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

enum class SandboxDisplay { kNone, kOffscreen };

// What a stand-in client recorded: its arguments (argv[0] aside) and what it started with.
struct Recording {
  std::string program;  // the stand-in's name
  std::vector<std::string> arguments;
  std::vector<std::string> context;  // bus address, runtime folder, targets of fds 0, 1, 2
  pid_t pid = 0;
};

class DesktopSandbox {
 public:
  DesktopSandbox() = default;
  DesktopSandbox(const DesktopSandbox&) = delete;
  DesktopSandbox& operator=(const DesktopSandbox&) = delete;

  ~DesktopSandbox() {
    if (root_.empty()) return;
    WriteFile(root_ / "release", "");  // lets a held stand-in end
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Creates the folders; call from the fixture's SetUp.
  void Create() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "mailprep-desktop-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Expected command lines spell the folder out unencoded.
    ASSERT_EQ(root_.string().find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-"),
              std::string::npos)
        << "temporary folder with characters that a URL encodes: " << root_;
    for (const char* folder :
         {"config", "data/applications", "bin", "tools", "home", "work", "run"}) {
      fs::create_directories(root_ / folder);
    }
    fs::permissions(root_ / "run", fs::perms::owner_all);
    // The program's PATH holds the stand-ins and the two tools they use, nothing else: a
    // search that went on to the system folders could start a real mail client.
    for (const char* tool : {"readlink", "sleep", "cat"}) {
      std::optional<fs::path> found = FindOnPath(tool);
      ASSERT_TRUE(found) << tool;
      fs::create_symlink(*found, root_ / "tools" / tool);
    }
  }

  const std::filesystem::path& root() const { return root_; }
  std::string Root() const { return root_.string(); }
  std::string Work() const { return (root_ / "work").string(); }

  // Makes NAME.desktop, whose Exec is `exec`, the default mailto handler.
  // `terminal`: the entry says Terminal=true, as a terminal client's entry does.
  void DeclareHandler(const std::string& name, const std::string& exec,
                      bool terminal = false) const {
    WriteFile(root_ / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/mailto=" + name + ".desktop\n");
    WriteFile(root_ / "data/applications" / (name + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                  "\nMimeType=x-scheme-handler/mailto;\n" + (terminal ? "Terminal=true\n" : ""));
  }

  void InstallProgram(const std::string& name, const std::string& script) const {
    std::filesystem::path path = root_ / "bin" / name;
    WriteFile(path, script);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  // A client stand-in that records its arguments NUL-separated, a copy of each file of ours it
  // was handed (record.file.N for argument N), then what it was started with, and last the
  // file the test waits for. With a "hold" file it stays until "release".
  void InstallRecordingClient(const std::string& name) const {
    // The stream targets are read first, before the script redirects its own.
    std::string script = R"(#!/bin/sh
streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
printf '%s\0' "$@" > ROOT/record.args
printf '%s' "${0##*/}" > ROOT/record.program
i=0
for a in "$@"; do
  case "$a" in "$XDG_RUNTIME_DIR"/mailprep/*) cat "$a" > ROOT/record.file.$i ;; esac
  i=$((i+1))
done
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" "$XDG_RUNTIME_DIR" "$streams" > ROOT/record.context
echo $$ > ROOT/record.pid
: > ROOT/record
n=0
while [ -e ROOT/hold ] && [ ! -e ROOT/release ] && [ $n -lt 1000 ]; do sleep 0.02; n=$((n+1)); done
)";
    for (auto at = script.find("ROOT"); at != std::string::npos; at = script.find("ROOT", at)) {
      script.replace(at, 4, Root());
    }
    InstallProgram(name, script);
  }

  // The program started inside the sandbox: its environment only, in the work folder. With
  // kOffscreen its display is the binary's Xvfb, which answers as a mail client needs, and Qt
  // keeps to its offscreen platform: the boxes are windows that nobody closes, so runs that
  // show a box go without a display, where each box is a line on stderr.
  ProgramStart Start(std::vector<std::string> parameters,
                     SandboxDisplay display = SandboxDisplay::kNone) const {
    ProgramStart start;
    start.arguments = std::move(parameters);
    start.cleanEnvironment = true;
    start.environment = {
        {"PATH", Root() + "/bin:" + Root() + "/tools"},
        {"HOME", Root() + "/home"},
        {"XDG_CONFIG_HOME", Root() + "/config"},
        {"XDG_CONFIG_DIRS", Root() + "/config"},
        {"XDG_DATA_HOME", Root() + "/data"},
        {"XDG_DATA_DIRS", Root() + "/data"},
        {"XDG_RUNTIME_DIR", Root() + "/run"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Root() + "/run/bus"},
    };
    if (display == SandboxDisplay::kOffscreen) {
      const std::string& screen = SharedVirtualDisplay();
      if (screen.empty()) ADD_FAILURE() << "Xvfb did not start (scripts/install-deps.sh adds it)";
      start.environment["DISPLAY"] = screen;
      start.environment["QT_QPA_PLATFORM"] = "offscreen";
    }
    start.workingFolder = Work();
    return start;
  }

  // The copy the stand-in made of the file it was handed as argument `index` (0: the first).
  std::string RecordedFile(std::size_t index) const {
    return ReadWholeFile(root_ / ("record.file." + std::to_string(index)));
  }

  // Waits (20 s at most) until no folder of ours is left under the runtime folder.
  bool WaitUntilPrivateFilesAreGone() const {
    constexpr auto kPollInterval = std::chrono::milliseconds(20);
    constexpr int kPollRounds = 1000;
    auto folder = root_ / "run/mailprep";
    auto empty = [&] {
      return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
    };
    for (int round = 0; round < kPollRounds && !empty(); ++round) {
      std::this_thread::sleep_for(kPollInterval);
    }
    return empty();
  }

  // Waits (20 s at most) for the stand-in to record a request.
  std::optional<Recording> WaitForRecording() const {
    constexpr auto kPollInterval = std::chrono::milliseconds(20);
    constexpr int kPollRounds = 1000;
    for (int round = 0; round < kPollRounds && !std::filesystem::exists(root_ / "record");
         ++round) {
      std::this_thread::sleep_for(kPollInterval);
    }
    if (!std::filesystem::exists(root_ / "record")) return std::nullopt;
    Recording recording;
    recording.program = ReadWholeFile(root_ / "record.program");
    recording.arguments = SplitAt(ReadWholeFile(root_ / "record.args"), '\0');
    std::string context = ReadWholeFile(root_ / "record.context");
    recording.context = SplitAt(context.substr(0, context.find_last_not_of('\n') + 1), '\n');
    recording.pid = std::stoi(ReadWholeFile(root_ / "record.pid"));
    return recording;
  }

 private:
  static std::optional<std::filesystem::path> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    for (const std::string& folder : SplitAt(path != nullptr ? path : "/usr/bin:/bin", ':')) {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
  }

  std::filesystem::path root_;
};

}  // namespace mailprep
