#pragma once

// What the desktop provider asks of the system, in one seam: the desktop's mailto handler, the
// session's display, the current folder, file checks and process launching. The real one is
// RealDesktopSystem; the tests use a fake that records every launch. A call that can fail
// returns false and says why in `error`, a text for the box.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/compose_routes.h"

namespace mailprep {

// Terminal=true in the handler's desktop entry: the desktop starts it inside a terminal.
enum class HandlerWindow { kOwnWindow, kTerminal };
// How a client run in the foreground ended; `error` tells why when not kSucceeded.
enum class ForegroundRun { kNotStarted, kFailed, kSucceeded };

// The default mailto handler as its desktop entry declares it.
struct MailtoHandler {
  std::string entryId;                    // "thunderbird.desktop"
  std::vector<std::string> commandWords;  // its Exec line, split as GIO splits it
  std::string executable;                 // the program GIO would run; may be empty
  HandlerWindow window = HandlerWindow::kOwnWindow;
  std::string flatpakId = {};  // its X-Flatpak key; empty when it has none
  std::string name = {};       // its Name, in the user's language
};

enum class FileType { kRegular, kFolder, kOther };

struct FileStatus {
  FileType type = FileType::kOther;
  std::uint64_t bytes = 0;
};

// An attachment opened once, links followed: it is judged on this descriptor, and every later
// step reads it, never the path again (a path can be swapped for a link to another file).
struct OpenedFile {
  int descriptor = -1;
  FileStatus status;
  std::string realPath;  // the file the descriptor reads, links resolved
};

// What a file is opened for: read, or only handed on to the document portal, an open no watcher
// of reads sees (one that waits for the client to read our file).
enum class FileUse { kRead, kHandOn };

// A file for a sandboxed client: its bytes from `file`, under `name`.
struct FileToCopy {
  const OpenedFile* file;
  std::string name;
};

// What one export through the document portal added: a document of its own, or the
// application's right to read a document that was there. Nothing when `documentId` is empty.
struct PortalGrant {
  std::string documentId;
  bool addedDocument = false;  // else the right alone
};

// How this seam fails: a call that can fail gives false and puts why in `error`, a text for the
// user's box; a lookup that can find nothing gives an empty optional. Nothing here throws.
class DesktopSystem {
 public:
  virtual ~DesktopSystem() = default;

  // By the freedesktop rules (mimeapps.list, desktop entries); none when no entry is declared
  // or its program is not on PATH.
  virtual std::optional<MailtoHandler> FindMailtoHandler() = 0;
  // Whether a window can be opened in this session.
  virtual bool CanOpenWindows() = 0;
  // Empty when the current folder cannot be named (removed, or no permission on a parent).
  virtual std::string CurrentDirectory() = 0;
  // A variable of this process's environment; none when it is unset.
  virtual std::optional<std::string> Variable(const std::string& name) = 0;

  // Follows symbolic links.
  virtual bool Stat(const std::string& path, FileStatus* status, std::string* error) = 0;
  // Whether this process may execute the file.
  virtual bool MayExecute(const std::string& path, std::string* error) = 0;
  // Absolute, without symbolic links, "." or "..".
  virtual bool RealPath(const std::string& path, std::string* canonical, std::string* error) = 0;
  // A regular file opened for `use`, following links, judged on what was opened; anything else
  // is not opened (a device or a FIFO could act or wait): its type alone, no descriptor.
  virtual bool OpenFile(const std::string& path, FileUse use, OpenedFile* file,
                        std::string* error) = 0;
  virtual void CloseFile(const OpenedFile& file) = 0;
  // Up to `bytes` first bytes of the file; empty when it cannot be read.
  virtual std::string ReadStart(const std::string& path, std::size_t bytes) = 0;

  // argv[0] searched on PATH, no shell, this environment plus the NAME=value `settings`,
  // detached; returns once the program has been executed or has failed to be.
  virtual bool Launch(std::span<const std::string> argv, std::span<const std::string> settings,
                      std::string* error) = 0;
  // The handler started by its desktop entry with `uri`, as the desktop starts it (in a
  // terminal for a Terminal=true entry). A program that fails after this returns is not seen.
  virtual bool LaunchThroughEntry(const MailtoHandler& handler, const std::string& uri,
                                  std::string* error) = 0;

  // Files a client reads after the hand-off, in a new folder private to the user, watched for
  // reads from its creation on.
  virtual bool CreatePrivateFolder(std::string* folder, std::string* error) = 0;
  // Each file written whole, or false.
  virtual bool WritePrivateFiles(std::span<const ComposeFile> files, std::string* error) = 0;
  // Removes the files and their folder now; nothing for an empty folder name. The portal
  // documents exported for them (ExportToFlatpak) are deleted with them, here and in the watcher.
  virtual void RemovePrivateFolder(const std::string& folder,
                                   std::span<const ComposeFile> files) = 0;
  // Whether the client has read each of the files, as the folder's watch has seen until now;
  // false when nothing watches it.
  virtual bool FilesWereRead(const std::string& folder, std::span<const ComposeFile> files) = 0;
  // Leaves them to a detached watcher that removes them once the client has read them.
  virtual void RemoveWhenRead(const std::string& folder, std::span<const ComposeFile> files) = 0;

  // Whether a client answers on its socket, "<tmp>/<socketStem>-<uid>", with <tmp> as GLib
  // names it.
  virtual RunningInstance ClientInstance(std::string_view socketStem) = 0;
  // Whether our standard input is a terminal a terminal client can run on.
  virtual bool StandardInputIsTerminal() = 0;
  // argv on our terminal, with our standard streams; returns when it has ended.
  virtual ForegroundRun RunInForeground(std::span<const std::string> argv,
                                        std::span<const std::string> settings,
                                        std::string* error) = 0;
  // argv in the desktop's terminal emulator, as GIO starts a Terminal=true entry.
  virtual bool LaunchInTerminal(std::span<const std::string> argv,
                                std::span<const std::string> settings, std::string* error) = 0;

  // The opened file exported read-only to the Flatpak application `appId` through the document
  // portal; `appPath`: the file as the application sees it, under the name of the file the
  // descriptor reads; `added`: what the export gave that was not there before, for
  // WithdrawFromFlatpak when the hand-off is refused.
  virtual bool ExportToFlatpak(const std::string& appId, const OpenedFile& file,
                               std::string* appPath, PortalGrant* added, std::string* error) = 0;
  // Takes back what one export added; what was there before stays. Failures go unsaid: the
  // refusal that calls it is what the user is told.
  virtual void WithdrawFromFlatpak(const std::string& appId, const PortalGrant& added) = 0;
  // Copies of the opened files, each of exactly the bytes it was opened with (one that changes
  // meanwhile is refused), in a new folder of ours under `folder` (a snap's or a Flatpak
  // application's own), kept there for days (a mail may be sent long after); our older folders
  // there are removed.
  virtual bool CopyForSandbox(const std::string& folder, std::span<const FileToCopy> files,
                              std::vector<std::string>* copies, std::string* error) = 0;
};

}  // namespace mailprep
