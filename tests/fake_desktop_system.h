#pragma once

// A desktop in memory for the desktop provider: a declared handler, a display or none, files
// with their types and rights, folders reached through symbolic links, and a journal of every
// box shown and every launch, in order, so that "nothing was started" is a plain check.

#include <cerrno>
#include <cstring>
#include <functional>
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
  bool terminalInput = false;                    // whether standard input is a terminal
  std::optional<std::string> foregroundFailure;  // why a client run in the foreground fails
  bool filesRead = false;  // whether the client read its private files before it ended
  RunningInstance instance = RunningInstance::kNone;  // of every client asked
  std::vector<std::string> socketsAsked;
  // Why no private folder can be made ($XDG_RUNTIME_DIR unset, ...); none: one can.
  std::optional<std::string> privateFolderFailure;
  std::map<std::string, std::string> written;  // private files as written, by path
  std::optional<std::string> portalFailure;    // why exports to a Flatpak fail; none: they work
  std::map<std::string, std::string> failingExports;  // a path whose export fails, and why
  // What the portal held for a path before: a document the application could not read yet, or
  // one it could. A path not named had none.
  enum class Exported { kDocument, kReadable };
  std::map<std::string, Exported> exportedBefore;
  std::optional<std::string> copyFailure;  // why copies for a sandbox fail; none: they work
  // Runs as an export or a copy begins: what a user's file may become between its check and
  // its hand-off.
  std::function<void()> beforeHandOff;
  // What each export and copy read, by the path it gave the client: the bytes and the file.
  std::map<std::string, std::string> handedBytes;
  std::map<std::string, std::string> handedFiles;
  int openFiles = 0;  // opened and not closed yet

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
  bool MayExecute(const std::string& path, std::string* error) override {
    auto [code, canonical] = Walk(path);
    if (code != 0) return Fail(code, error);
    return files.at(canonical).executable || Fail(EACCES, error);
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
  // The file as it is when opened: later changes to `files` and `links` do not reach it.
  bool OpenFile(const std::string& path, FileUse, OpenedFile* file, std::string* error) override {
    auto [code, canonical] = Walk(path);
    if (code != 0) return Fail(code, error);
    const FakeFile& found = files.at(canonical);
    if (found.type != FileType::kRegular) {
      *file = {-1, {found.type, 0}, {}};
      return true;
    }
    if (!found.readable) return Fail(EACCES, error);
    *file = {++descriptors_, {found.type, found.content.size()}, canonical};
    opened_[file->descriptor] = found.content;
    ++openFiles;
    return true;
  }
  void CloseFile(const OpenedFile& file) override {
    if (opened_.erase(file.descriptor) == 1) --openFiles;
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
    if (privateFolderFailure) {
      *error = *privateFolderFailure;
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
      AddFile(file.path, FakeFile{FileType::kRegular, true, false, file.content});
    }
    return true;
  }
  void RemovePrivateFolder(const std::string& folder, std::span<const ComposeFile>) override {
    if (!folder.empty()) journal_.events.push_back("remove: " + folder);
  }
  bool FilesWereRead(const std::string&, std::span<const ComposeFile>) override {
    return filesRead;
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
  bool ExportToFlatpak(const std::string& appId, const OpenedFile& file, std::string* appPath,
                       PortalGrant* added, std::string* error) override {
    if (beforeHandOff) beforeHandOff();
    const std::string& path = file.realPath;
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
    // The portal names the document by the file the descriptor reads.
    *appPath = "/run/user/1000/doc/" + id + "/" + path.substr(path.rfind('/') + 1);
    Handed(*appPath, file);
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
  bool CopyForSandbox(const std::string& folder, std::span<const FileToCopy> toCopy,
                      std::vector<std::string>* copies, std::string* error) override {
    if (beforeHandOff) beforeHandOff();
    for (const FileToCopy& file : toCopy) {
      journal_.events.push_back(
          "copy: " + file.file->realPath +
          (LastName(file.file->realPath) == file.name ? "" : " as " + file.name));
    }
    if (copyFailure) {
      *error = *copyFailure;
      return false;
    }
    copies->clear();
    for (std::size_t index = 0; index < toCopy.size(); ++index) {
      copies->push_back(folder + "/mailprep/files-1/" + std::to_string(index + 1) + "/" +
                        toCopy[index].name);
      Handed(copies->back(), *toCopy[index].file);
    }
    return true;
  }

 private:
  static std::string LastName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  void Handed(const std::string& clientPath, const OpenedFile& file) {
    handedFiles[clientPath] = file.realPath;
    auto bytes = opened_.find(file.descriptor);
    handedBytes[clientPath] = bytes != opened_.end() ? bytes->second : "(closed)";
  }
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
  int descriptors_ = 2;
  std::map<int, std::string> opened_;  // the bytes of each open descriptor
};

}  // namespace mailprep
