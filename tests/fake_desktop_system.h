#pragma once

// A desktop in memory for the desktop provider: a declared handler, a display or none, files
// with their types and rights, folders reached through symbolic links, and a journal of every
// box shown and every launch, in order, so that "nothing was started" is a plain check.

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/desktop_system.h"
#include "mapi/message_boxes.h"
#include "recording_ui.h"

namespace mailprep {

struct Launched {
  enum class Way { kDirect, kThroughEntry, kForeground, kTerminal } way;
  std::vector<std::string> argv;      // kDirect, kForeground, kTerminal
  std::vector<std::string> settings;  // kDirect, kForeground, kTerminal
  std::string entryId;                // kThroughEntry
  std::string uri;                    // kThroughEntry
};

// What happened, in order: "box: TEXT" or "launch: PROGRAM" (or "launch: ENTRY-ID").
struct Journal {
  std::vector<std::string> events;
  std::vector<Launched> launches;
};

struct FakeFile {
  FileType type = FileType::kRegular;
  bool readable = true;
  bool executable = false;
  std::string content;
};

class FakeDesktopSystem : public DesktopSystem {
 public:
  explicit FakeDesktopSystem(Journal& journal) : journal_(journal) {}

  std::optional<MailtoHandler> handler;
  bool windows = true;
  std::string currentDirectory = "/home/ann";
  std::map<std::string, std::string> variables = {{"PATH", "/usr/local/bin:/usr/bin"}};
  std::map<std::string, FakeFile> files;         // absolute canonical paths
  std::map<std::string, std::string> links;      // a symbolic link and the absolute path it names
  std::optional<std::string> launchFailure;      // why the next launches fail; none: they start
  bool privateFolders = true;                    // whether $XDG_RUNTIME_DIR can hold our files
  bool terminalInput = false;                    // whether standard input is a terminal
  std::optional<std::string> foregroundFailure;  // why a client run in the foreground fails
  RunningInstance instance = RunningInstance::kNone;  // of every client asked
  std::vector<std::string> socketsAsked;
  std::map<std::string, std::string> written;  // private files as written, by path
  std::optional<std::string> portalFailure;    // why exports to a Flatpak fail; none: they work
  std::map<std::string, std::string> failingExports;  // a path whose export fails, and why
  // What the portal held for a path before: a document the application could not read yet, or
  // one it could. A path not named had none.
  enum class Exported { kDocument, kReadable };
  std::map<std::string, Exported> exportedBefore;
  std::optional<std::string> copyFailure;  // why copies for a snap fail; none: they work

  // Adds a file and every folder above it.
  void AddFile(const std::string& path, FakeFile file = {}) {
    for (auto slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      files.emplace(path.substr(0, slash), FakeFile{FileType::kFolder, true, true, {}});
    }
    files[path] = std::move(file);
  }
  void AddProgram(const std::string& path, std::string content =
                                               "\x7F"
                                               "ELF") {
    AddFile(path, FakeFile{FileType::kRegular, true, true, std::move(content)});
  }

  std::optional<MailtoHandler> FindMailtoHandler() override { return handler; }
  bool CanOpenWindows() override { return windows; }
  std::string CurrentDirectory() override { return currentDirectory; }
  std::optional<std::string> Variable(const std::string& name) override {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }

  bool Stat(const std::string& path, FileStatus* status, std::string* error) override {
    auto [code, canonical] = Walk(path);
    if (code != 0) return Fail(code, error);
    const FakeFile& file = files.at(canonical);
    *status = {file.type, file.content.size()};
    return true;
  }
  bool Access(const std::string& path, AccessMode mode, std::string* error) override {
    auto [code, canonical] = Walk(path);
    if (code != 0) return Fail(code, error);
    const FakeFile& file = files.at(canonical);
    bool allowed = mode == AccessMode::kRead ? file.readable : file.executable;
    return allowed || Fail(EACCES, error);
  }
  bool RealPath(const std::string& path, std::string* canonical, std::string* error) override {
    auto [code, walked] = Walk(path);
    if (code != 0) return Fail(code, error);
    *canonical = std::move(walked);
    return true;
  }
  // Component by component, as the kernel walks a path: the errno, or 0 and the path.
  std::pair<int, std::string> Walk(const std::string& path) {
    if (!path.starts_with('/')) return Walk(currentDirectory + "/" + path);
    std::vector<std::string> pending;  // components still to walk, last first
    for (std::string_view rest = path; !rest.empty();) {
      auto slash = rest.rfind('/');
      std::string_view component = rest.substr(slash + 1);
      if (!component.empty()) pending.emplace_back(component);
      rest = rest.substr(0, slash);
    }
    std::string walked;
    int hops = 0;
    while (!pending.empty()) {
      std::string component = std::move(pending.back());
      pending.pop_back();
      if (component == ".") continue;
      if (component == "..") {
        walked = walked.substr(0, walked.rfind('/'));
        continue;
      }
      std::string next = walked + "/" + component;
      if (auto link = links.find(next); link != links.end()) {
        if (++hops > 40) return {ELOOP, {}};
        std::vector<std::string> target;
        for (std::string_view rest = link->second; !rest.empty();) {
          auto slash = rest.rfind('/');
          std::string_view part = rest.substr(slash + 1);
          if (!part.empty()) target.emplace_back(part);
          rest = rest.substr(0, slash);
        }
        pending.insert(pending.end(), target.begin(), target.end());
        walked.clear();
        continue;
      }
      auto file = files.find(next);
      if (file == files.end()) return {ENOENT, {}};
      if (!pending.empty() && file->second.type != FileType::kFolder) return {ENOTDIR, {}};
      walked = std::move(next);
    }
    return {0, walked.empty() ? "/" : walked};
  }
  std::string ReadStart(const std::string& path, std::size_t bytes) override {
    auto [code, canonical] = Walk(path);
    if (code != 0) return {};
    return files.at(canonical).content.substr(0, bytes);
  }

  bool Launch(std::span<const std::string> argv, std::span<const std::string> settings,
              std::string* error) override {
    journal_.events.push_back("launch: " + (argv.empty() ? std::string() : argv[0]));
    journal_.launches.push_back({Launched::Way::kDirect,
                                 std::vector<std::string>(argv.begin(), argv.end()),
                                 std::vector<std::string>(settings.begin(), settings.end()),
                                 {},
                                 {}});
    return Started(error);
  }
  bool LaunchThroughEntry(const MailtoHandler& entry, const std::string& uri,
                          std::string* error) override {
    journal_.events.push_back("launch: " + entry.entryId);
    journal_.launches.push_back({Launched::Way::kThroughEntry, {}, {}, entry.entryId, uri});
    return Started(error);
  }

  bool CreatePrivateFolder(std::string* folder, std::string* error) override {
    if (!privateFolders) {
      *error = "$XDG_RUNTIME_DIR is not set";
      return false;
    }
    *folder = "/run/user/1000/mailprep/send-" + std::to_string(++folders_);
    journal_.events.push_back("folder: " + *folder);
    return true;
  }
  bool WritePrivateFiles(std::span<const ComposeFile> toWrite, std::string*) override {
    for (const ComposeFile& file : toWrite) {
      journal_.events.push_back("write: " + file.path);
      written[file.path] = file.content;
    }
    return true;
  }
  void RemovePrivateFolder(const std::string& folder, std::span<const ComposeFile>) override {
    if (!folder.empty()) journal_.events.push_back("remove: " + folder);
  }
  void RemoveWhenRead(const std::string& folder, std::span<const ComposeFile>) override {
    journal_.events.push_back("remove when read: " + folder);
  }
  RunningInstance ClientInstance(std::string_view socketStem) override {
    socketsAsked.emplace_back(socketStem);
    return instance;
  }
  bool StandardInputIsTerminal() override { return terminalInput; }
  ForegroundRun RunInForeground(std::span<const std::string> argv,
                                std::span<const std::string> settings,
                                std::string* error) override {
    if (!Record(Launched::Way::kForeground, "run: ", argv, settings, error)) {
      return ForegroundRun::kNotStarted;
    }
    if (foregroundFailure) {
      *error = *foregroundFailure;
      return ForegroundRun::kFailed;
    }
    return ForegroundRun::kSucceeded;
  }
  bool LaunchInTerminal(std::span<const std::string> argv, std::span<const std::string> settings,
                        std::string* error) override {
    return Record(Launched::Way::kTerminal, "launch in terminal: ", argv, settings, error);
  }
  bool ExportToFlatpak(const std::string& appId, const std::string& path, std::string* appPath,
                       PortalGrant* added, std::string* error) override {
    journal_.events.push_back("export to " + appId + ": " + path);
    *added = {};
    if (portalFailure) {
      *error = *portalFailure;
      return false;
    }
    if (auto failing = failingExports.find(path); failing != failingExports.end()) {
      *error = failing->second;
      return false;
    }
    const std::string id = std::to_string(++documents_);
    *appPath = "/run/user/1000/doc/" + id + "/" + path.substr(path.rfind('/') + 1);
    auto before = exportedBefore.find(path);
    if (before == exportedBefore.end()) {
      *added = {id, true};
    } else if (before->second == Exported::kDocument) {
      *added = {id, false};
    }
    return true;
  }
  void WithdrawFromFlatpak(const std::string& appId, const PortalGrant& added) override {
    journal_.events.push_back("withdraw from " + appId + ": " +
                              (added.addedDocument ? "document " : "the right to read ") +
                              added.documentId);
  }
  bool CopyForSnap(const std::string& snapFolder, std::span<const std::string> paths,
                   std::vector<std::string>* copies, std::string* error) override {
    for (const std::string& path : paths) journal_.events.push_back("copy: " + path);
    if (copyFailure) {
      *error = *copyFailure;
      return false;
    }
    copies->clear();
    for (std::size_t index = 0; index < paths.size(); ++index) {
      copies->push_back(snapFolder + "/mailprep/files-1/" + std::to_string(index + 1) + "/" +
                        paths[index].substr(paths[index].rfind('/') + 1));
    }
    return true;
  }

 private:
  static bool Fail(int code, std::string* error) {
    *error = std::strerror(code);
    return false;
  }
  bool Started(std::string* error) {
    if (!launchFailure) return true;
    *error = *launchFailure;
    return false;
  }
  bool Record(Launched::Way way, const std::string& event, std::span<const std::string> argv,
              std::span<const std::string> settings, std::string* error) {
    journal_.events.push_back(event + (argv.empty() ? std::string() : argv[0]));
    journal_.launches.push_back({way,
                                 std::vector<std::string>(argv.begin(), argv.end()),
                                 std::vector<std::string>(settings.begin(), settings.end()),
                                 {},
                                 {}});
    return Started(error);
  }

  Journal& journal_;
  int folders_ = 0;
  int documents_ = 0;
};

}  // namespace mailprep
