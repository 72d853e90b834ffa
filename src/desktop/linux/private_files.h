#pragma once

// Files a mail client reads after mailprep has handed the request over (a body to insert, a
// draft): in a folder of their own under $XDG_RUNTIME_DIR/mailprep, private to the user (the
// folders 0700, the files 0600), removed once the client has read them.

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/mail_client.h"

namespace mailprep {

// What the user alone may use.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// What a folder of the user's must be besides a folder, not a link to one, owned by the user.
enum class FolderRights {
  kAny,            // others may read it (a sandbox's own folder)
  kNoneForOthers,  // neither its group nor others have any right in it
  kPrivate,        // exactly kPrivateFolderMode, as the session makes $XDG_RUNTIME_DIR
};

// Whether `path` is a folder of the user's with those rights: another user who owns it, or may
// write to it, could swap what we put in it for theirs.
bool IsOwnFolder(const std::string& path, FolderRights rights);

// A new empty folder for one hand-off; false, with `error`, when there is none (no
// $XDG_RUNTIME_DIR, or it or its mailprep folder is not ours alone: owned by us, 0700, a
// folder and not a link). Hand-off folders left unchanged
// for `abandonedAfterSeconds` are removed first: a run that was killed before it handed its
// files to a watcher left them, and no live run keeps files that long.
bool CreatePrivateFolder(int abandonedAfterSeconds, std::string* folder, std::string* error);

// Removes the folders in `folder` whose names start with `prefix` and that have not changed for
// `seconds`; links are not followed, and what cannot be removed stays for a later run.
void RemoveOldFolders(const std::string& folder, std::string_view prefix, long long seconds);

// Writes each file, new, 0600. False with `error` set when one cannot be written whole.
bool WritePrivateFiles(std::span<const ComposeFile> files, std::string* error);

// Removes the files and their folder now.
void RemovePrivateFolder(const std::string& folder, std::span<const ComposeFile> files);

// Starts watching the folder for reads, before the client that reads it is started: -1 when
// the system cannot watch it.
int WatchReads(const std::string& folder);

// Leaves the files for a client that reads them later: a detached watcher (mailprep-watcher, a
// program of its own) removes them, and their folder, once each has been read and closed by a
// reader, or after `limitSeconds`, and then deletes the document portal's `documents` made for
// them. Takes `watch` over (closes it here); without a watch the files stay until the time
// limit. False when the watcher could not be started: the files are still there.
bool RemoveWhenRead(int watch, const std::string& folder, std::span<const ComposeFile> files,
                    std::span<const std::string> documents, int limitSeconds);

// Whether each of `paths` has been read and closed, as `watch` has reported so far; false
// without a watch. Takes the reports it reads.
bool WereRead(int watch, std::span<const std::string> paths);

// The watcher's words between the files and the documents.
inline constexpr char kWatcherDocuments[] = "--";

// The watcher's work, in the watcher: waits until each of `paths` has been read and closed, as
// `watch` (an inotify descriptor on `folder`, or -1) reports, or `limitSeconds` have passed, and
// removes them and the folder.
void WatchAndRemove(int watch, const std::string& folder, std::span<const std::string> paths,
                    int limitSeconds);

}  // namespace mailprep
