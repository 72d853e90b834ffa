#include "desktop/linux/process_launcher.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "language/translation.h"

extern char** environ;

namespace mailprep {
namespace {

constexpr char kNullDevice[] = "/dev/null";
constexpr int kHandedDescriptor = 3;

// What the client is started with: streams on /dev/null, no descriptor of ours, a session of
// its own (a terminal's hangup or Ctrl+C is not meant for it), default signal handling.
// `handed`, unless -1, becomes its descriptor 3; it must not be 3 already.
class SpawnSetup {
 public:
  explicit SpawnSetup(int handed) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, kNullDevice, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, kNullDevice, O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, kNullDevice, O_WRONLY, 0);
    if (handed >= 0) posix_spawn_file_actions_adddup2(&actions_, handed, kHandedDescriptor);
    posix_spawn_file_actions_addclosefrom_np(
        &actions_, handed >= 0 ? kHandedDescriptor + 1 : kHandedDescriptor);

    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    posix_spawnattr_setflags(&attributes_,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

bool ReadAll(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::vector<std::string> EnvironmentWith(std::span<const std::string> settings) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable = *entry;
    std::string_view name = variable.substr(0, variable.find('='));
    bool replaced = false;
    for (const std::string& setting : settings) {
      replaced = replaced || std::string_view(setting).substr(0, setting.find('=')) == name;
    }
    if (!replaced) environment.emplace_back(variable);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

// The texts as a NULL-ended pointer array; valid while `texts` is.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

SpawnArguments::SpawnArguments(std::span<const std::string> argv,
                               std::span<const std::string> settings)
    : arguments_(argv.begin(), argv.end()),
      environment_(EnvironmentWith(settings)),
      argumentPointers_(Pointers(arguments_)),
      environmentPointers_(Pointers(environment_)) {}

bool LaunchDetached(std::span<const std::string> argv, std::span<const std::string> settings,
                    std::string* error, int handed) {
  auto fail = [error](int code) {
    *error = std::strerror(code);
    return false;
  };
  if (argv.empty()) return fail(ENOENT);
  const SpawnArguments spawn(argv, settings);
  // dup2 onto itself would leave close-on-exec set: a copy above it is handed instead.
  int copy = -1;
  if (handed == kHandedDescriptor) {
    copy = ::fcntl(handed, F_DUPFD_CLOEXEC, kHandedDescriptor + 1);
    if (copy < 0) return fail(errno);
    handed = copy;
  }
  SpawnSetup setup(handed);

  // An intermediate child spawns the client and ends at once, so that the client is adopted by
  // init instead of becoming our zombie. glibc's posix_spawnp reports the client's exec failure
  // ("not found" included); the intermediate passes it on through a close-on-exec pipe, which
  // still works when a caller has us ignore SIGCHLD.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int code = errno;
    if (copy >= 0) ::close(copy);
    return fail(code);
  }
  pid_t intermediate = ::fork();
  if (intermediate < 0) {
    int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    if (copy >= 0) ::close(copy);
    return fail(code);
  }
  if (intermediate == 0) {
    pid_t client;
    int code = posix_spawnp(&client, spawn.Program(), setup.actions(), setup.attributes(),
                            spawn.Arguments(), spawn.Environment());
    (void)!::write(report[1], &code, sizeof code);
    ::_exit(0);
  }
  ::close(report[1]);
  if (copy >= 0) ::close(copy);
  int code = 0;
  bool reported = ReadAll(report[0], &code, sizeof code);
  ::close(report[0]);
  while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!reported) {
    *error = Translated("it ended before it could be started");
    return false;
  }
  return code == 0 || fail(code);
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/'));
}

}  // namespace mailprep
