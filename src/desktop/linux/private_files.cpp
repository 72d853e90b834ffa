#include "desktop/linux/private_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/path_name.h"
#include "base/write_all.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr char kFolderName[] = "mailprep";
constexpr char kSendFolderPrefix[] = "send-";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr int kMillisecondsPerSecond = 1000;

long long MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * kMillisecondsPerSecond + now.tv_nsec / (1000 * 1000);
}

// The detached process: only system calls from here on (we were forked from threads).
[[noreturn]] void WatchAndRemove(int watch, const char* folder,
                                 const std::vector<const char*>& paths,
                                 const std::vector<const char*>& names, std::vector<char>& read,
                                 int limitSeconds) {
  // Holds none of our descriptors: a caller reading our output until it closes must not wait.
  int nothing = ::open("/dev/null", O_RDWR);
  if (nothing >= 0) {
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(nothing, STDERR_FILENO);
  }
  constexpr int kWatchDescriptor = 3;
  if (watch >= 0 && watch != kWatchDescriptor) {
    ::dup2(watch, kWatchDescriptor);
    watch = kWatchDescriptor;
  }
  ::close_range(watch >= 0 ? kWatchDescriptor + 1 : kWatchDescriptor, ~0U, 0);
  long long deadline = MonotonicMilliseconds() + static_cast<long long>(limitSeconds) * 1000;
  std::size_t left = names.size();
  alignas(inotify_event) char buffer[4096];
  while (watch >= 0 && left > 0) {
    long long wait = deadline - MonotonicMilliseconds();
    if (wait <= 0) break;
    pollfd ready{watch, POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(wait));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    ssize_t got = ::read(watch, buffer, sizeof buffer);
    if (got <= 0) break;
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      for (std::size_t index = 0; index < names.size(); ++index) {
        if (event->len > 0 && !read[index] && std::strcmp(event->name, names[index]) == 0) {
          read[index] = 1;
          --left;
        }
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
  if (left > 0 && watch < 0) {
    // Nothing to watch with: the time limit alone.
    timespec rest{limitSeconds, 0};
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
  for (const char* path : paths) ::unlink(path);
  ::rmdir(folder);
  ::_exit(0);
}

}  // namespace

void RemoveOldFolders(const std::string& folder, std::string_view prefix, long long seconds) {
  std::error_code ignored;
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
  // Another user who owns it, or may write to it, could swap our folder in it for theirs: such a
  // folder counts as none. Only ours, 0700, a folder and not a link to one, as the session makes.
  struct stat status;
  if (::lstat(runtime, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
      (status.st_mode & 0777) != kPrivateFolderMode) {
    *error = Filled(Translated("%1 is not a folder private to the user"), {runtime});
    return false;
  }
  std::string base = std::string(runtime) + "/" + kFolderName;
  if (::mkdir(base.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    *error = base + ": " + std::strerror(errno);
    return false;
  }
  // Ours alone: a folder (not a link to one), owned by us, open to nobody else.
  if (::lstat(base.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
    *error = Filled(Translated("%1 is not a folder private to the user"), {base});
    return false;
  }
  RemoveOldFolders(base, kSendFolderPrefix, abandonedAfterSeconds);
  std::string pattern = base + "/" + kSendFolderPrefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = pattern + ": " + std::strerror(errno);
    return false;
  }
  *folder = std::move(pattern);
  return true;
}

bool WritePrivateFiles(std::span<const ComposeFile> files, std::string* error) {
  for (const ComposeFile& file : files) {
    int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kPrivateFileMode);
    if (fd < 0) {
      *error = file.path + ": " + std::strerror(errno);
      return false;
    }
    if (int failure = WriteAll(fd, file.content); failure != 0) {
      *error = file.path + ": " + std::strerror(failure);
      ::close(fd);
      return false;
    }
    if (::close(fd) != 0) {
      *error = file.path + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

void RemovePrivateFolder(const std::string& folder, std::span<const ComposeFile> files) {
  if (folder.empty()) return;
  for (const ComposeFile& file : files) ::unlink(file.path.c_str());
  ::rmdir(folder.c_str());
}

int WatchReads(const std::string& folder) {
  int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0) return -1;
  if (::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_NOWRITE) < 0) {
    ::close(watch);
    return -1;
  }
  return watch;
}

void RemoveWhenRead(int watch, const std::string& folder, std::span<const ComposeFile> files,
                    int limitSeconds) {
  // Everything the detached process needs, made before it is forked.
  std::vector<std::string> names;
  for (const ComposeFile& file : files) names.emplace_back(LastPathComponent(file.path));
  std::vector<const char*> paths, namePointers;
  for (const ComposeFile& file : files) paths.push_back(file.path.c_str());
  for (const std::string& name : names) namePointers.push_back(name.c_str());
  std::vector<char> read(files.size(), 0);

  pid_t intermediate = ::fork();
  if (intermediate == 0) {
    // The watcher is adopted by init, not left as our child.
    ::setsid();
    if (::fork() == 0)
      WatchAndRemove(watch, folder.c_str(), paths, namePointers, read, limitSeconds);
    ::_exit(0);
  }
  if (watch >= 0) ::close(watch);
  if (intermediate < 0) {
    // No watcher: better gone at once than left behind for good.
    RemovePrivateFolder(folder, files);
    return;
  }
  while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace mailprep
