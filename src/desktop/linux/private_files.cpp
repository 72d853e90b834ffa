/*
 * Keeps short-lived private files for a mail client and removes them once they have been read.
 * CreatePrivateFolder makes the folder, WritePrivateFiles fills it, and WatchReads opens an
 * inotify descriptor before the client starts. WereRead asks that descriptor what has been
 * reported so far, while RemoveWhenRead hands it to a detached process for the work in
 * WatchAndRemove. Both WereRead and WatchAndRemove rely on TakeReads to match reported names to
 * the expected files.
 */
#include "desktop/linux/private_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/path_name.h"
#include "base/system_call_posix.h"
#include "base/write_all.h"
#include "desktop/linux/process_launcher.h"
#include "language/translation.h"

#ifndef MAILPREP_HELPER_DIR_FROM_BIN
#define MAILPREP_HELPER_DIR_FROM_BIN "."
#endif

namespace mailprep {
namespace {

constexpr char kFolderName[] = "mailprep";
constexpr char kSendFolderPrefix[] = "send-";
constexpr int kMillisecondsPerSecond = 1000;

long long MonotonicMilliseconds() {
  // A change of the wall clock does not move this one, so it cannot stretch or cut a deadline. 5 s
  // and 250,000,000 ns give 5250.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * kMillisecondsPerSecond + now.tv_nsec / (1000 * 1000);
}

// What the watcher is: a program of its own, so that it holds the paths it was given and
// nothing of the run that started it (the mail, three times over).
constexpr char kWatcherProgram[] = "mailprep-watcher";

std::string WatcherProgram() {
  // Installed, it lies in the library folder; in a build tree, beside the program.
  const std::string folder = ProgramFolder();
  std::string installed = folder + "/" MAILPREP_HELPER_DIR_FROM_BIN "/" + kWatcherProgram;
  if (::access(installed.c_str(), X_OK) == 0) return installed;
  return folder + "/" + kWatcherProgram;
}

}  // namespace

bool IsOwnFolder(const std::string& path, FolderRights rights) {
  struct stat status;
  // lstat() looks at the path itself, so a link to a folder fails the S_ISDIR test even when its
  // target would pass.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::getuid()) {
    return false;
  }
  switch (rights) {
    case FolderRights::kAny:
      return true;
    case FolderRights::kNoneForOthers:
      // Mode 0750 leaves 050 here and is refused; 0700 leaves 0 and passes.
      return (status.st_mode & 077) == 0;
    case FolderRights::kPrivate:
      return (status.st_mode & 0777) == kPrivateFolderMode;
  }
  return false;
}

void RemoveOldFolders(const std::string& folder, std::string_view prefix, long long seconds) {
  std::error_code ignored;
  // With the clock at 10000 and `seconds` 3600 the limit is 6400: a folder last changed at 6400
  // stays, one at 6399 goes.
  const time_t limit = ::time(nullptr) - static_cast<time_t>(seconds);
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string path = entry.path().string();
    struct stat status;
    if (!LastPathComponent(path).starts_with(prefix) || ::lstat(path.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode) || status.st_mtime >= limit) {
      continue;
    }
    (void)std::filesystem::remove_all(entry.path(), ignored);
  }
}

bool CreatePrivateFolder(int abandonedAfterSeconds, std::string* folder, std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') {
    *error = Translated("$XDG_RUNTIME_DIR is not set");
    return false;
  }
  // One that is not ours alone counts as none.
  if (!IsOwnFolder(runtime, FolderRights::kPrivate)) {
    *error = Filled(Translated("%1 is not a folder private to the user"), {runtime});
    return false;
  }
  std::string base = std::string(runtime) + "/" + kFolderName;
  // A folder left by an earlier run is fine; whatever stands at that path, perhaps a link or a
  // file, is checked next.
  if (::mkdir(base.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    *error = ErrnoText(base, errno);
    return false;
  }
  if (!IsOwnFolder(base, FolderRights::kNoneForOthers)) {
    *error = Filled(Translated("%1 is not a folder private to the user"), {base});
    return false;
  }
  // Only after the check above, so that nothing is deleted by way of a folder that is not the
  // user's.
  RemoveOldFolders(base, kSendFolderPrefix, abandonedAfterSeconds);
  std::string pattern = base + "/" + kSendFolderPrefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = ErrnoText(pattern, errno);
    return false;
  }
  *folder = std::move(pattern);
  return true;
}

bool WritePrivateFiles(std::span<const ComposeFile> files, std::string* error) {
  for (const ComposeFile& file : files) {
    OwnedDescriptor written(::open(
        file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    int failure = written.IsOpen() ? WriteAll(written.Get(), file.content) : errno;
    // Some file systems report a failed write only at close, so this result counts too.
    if (failure == 0) failure = written.Close();
    if (failure != 0) {
      *error = ErrnoText(file.path, failure);
      return false;
    }
  }
  return true;
}

void RemovePrivateFolder(const std::string& folder, std::span<const ComposeFile> files) {
  if (folder.empty()) return;
  // The files go first, as rmdir() takes only an empty folder; one that is not in `files` keeps
  // the folder in place.
  for (const ComposeFile& file : files) ::unlink(file.path.c_str());
  ::rmdir(folder.c_str());
}

int WatchReads(const std::string& folder) {
  OwnedDescriptor watch(::inotify_init1(IN_CLOEXEC));
  // IN_CLOSE_NOWRITE reports closes of descriptors not opened for writing, so writing the files
  // does not count as reading them.
  if (!watch.IsOpen() || ::inotify_add_watch(watch.Get(), folder.c_str(), IN_CLOSE_NOWRITE) < 0) {
    return -1;
  }
  return watch.Release();
}

namespace {

// Marks in `read` the files whose reads the watch reports within `waitMilliseconds`; false when
// nothing more came in that time, or the watch fails.
bool TakeReads(int watch, std::span<const std::string_view> names, std::vector<bool>& read,
               std::size_t& left, int waitMilliseconds) {
  // Aligned for the events read in place, and larger than one event with the longest file name,
  // without which read() could fail.
  alignas(inotify_event) char buffer[4096];
  pollfd ready{watch, POLLIN, 0};
  // The waiting is done here, as read() on this descriptor would block without a limit when
  // nothing is queued.
  if (RetryOnInterrupt([&] { return ::poll(&ready, 1, waitMilliseconds); }) <= 0) return false;
  ssize_t got = ::read(watch, buffer, sizeof buffer);
  if (got <= 0) return false;
  for (char* at = buffer; at < buffer + got;) {
    auto* event = reinterpret_cast<inotify_event*>(at);
    for (std::size_t index = 0; index < names.size(); ++index) {
      // Events about the folder itself carry no name (len 0). A file already marked is skipped, so
      // that a second read of it does not lower `left` twice.
      if (event->len > 0 && !read[index] && names[index] == event->name) {
        read[index] = true;
        --left;
      }
    }
    at += sizeof(inotify_event) + event->len;
  }
  return true;
}

// inotify reports names without their folder. The views refer to the strings in `paths`, which
// must outlive them.
std::vector<std::string_view> FileNames(std::span<const std::string> paths) {
  std::vector<std::string_view> names;
  for (const std::string& path : paths) names.push_back(LastPathComponent(path));
  return names;
}

}  // namespace

bool WereRead(int watch, std::span<const std::string> paths) {
  if (watch < 0) return false;
  const std::vector<std::string_view> names = FileNames(paths);
  std::vector<bool> read(names.size(), false);
  std::size_t left = names.size();
  // With a wait of 0 only reports already queued are taken. The marks last for this call alone;
  // with a watch, empty `paths` gives true.
  while (left > 0 && TakeReads(watch, names, read, left, 0)) {
  }
  return left == 0;
}

void WatchAndRemove(int watch, const std::string& folder, std::span<const std::string> paths,
                    int limitSeconds) {
  const std::vector<std::string_view> names = FileNames(paths);
  std::vector<bool> read(names.size(), false);
  long long deadline = MonotonicMilliseconds() + static_cast<long long>(limitSeconds) * 1000;
  std::size_t left = names.size();
  while (watch >= 0 && left > 0) {
    // Worked out anew each round, so that repeated reads of one file do not extend the limit.
    long long wait = deadline - MonotonicMilliseconds();
    if (wait <= 0) break;
    if (!TakeReads(watch, names, read, left, static_cast<int>(wait))) break;
  }
  // An interrupted nanosleep() leaves the remainder in `rest`, so the retry sleeps only that.
  if (left > 0 && watch < 0) {
    // Nothing to watch with: the time limit alone.
    timespec rest{limitSeconds, 0};
    (void)RetryOnInterrupt([&] { return ::nanosleep(&rest, &rest); });
  }
  for (const std::string& path : paths) ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

bool RemoveWhenRead(int watch, const std::string& folder, std::span<const ComposeFile> files,
                    std::span<const std::string> documents, int limitSeconds) {
  const OwnedDescriptor taken(watch);  // the watcher gets a copy
  std::vector<std::string> argv = {WatcherProgram(), std::to_string(limitSeconds), folder};
  for (const ComposeFile& file : files) argv.push_back(file.path);
  if (!documents.empty()) {
    argv.emplace_back(kWatcherDocuments);
    argv.insert(argv.end(), documents.begin(), documents.end());
  }
  std::string ignored;  // a watcher that cannot start is made up for by the caller
  // The watcher finds the watch at its descriptor 3. The copy shares the queue with ours, so
  // unread reports from before the launch still reach it after `taken` closes here.
  return LaunchDetached(argv, {}, &ignored, watch);
}

}  // namespace mailprep
