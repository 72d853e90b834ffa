#include "desktop/linux/process_launcher.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "base/system_call_posix.h"
#include "language/translation.h"

extern char** environ;

namespace mailprep {
namespace {

constexpr char kNullDevice[] = "/dev/null";
constexpr int kHandedDescriptor = 3;

// What the client is started with: streams on /dev/null, no descriptor of ours, a session of
// its own (a terminal's hangup or Ctrl+C is not meant for it), default signal handling.
// `handed`, unless -1, becomes its descriptor 3; it must be above 3, out of the way of the
// streams and of its own place.
void DetachedSetup(SpawnSetup& setup, int handed) {
  setup.Open(STDIN_FILENO, kNullDevice, O_RDONLY);
  setup.Open(STDOUT_FILENO, kNullDevice, O_WRONLY);
  setup.Open(STDERR_FILENO, kNullDevice, O_WRONLY);
  if (handed >= 0) setup.Duplicate(handed, kHandedDescriptor);
  setup.CloseFrom(handed >= 0 ? kHandedDescriptor + 1 : kHandedDescriptor);
  sigset_t signals;
  sigemptyset(&signals);
  setup.SignalMask(signals);
  sigfillset(&signals);
  setup.SignalDefaults(signals);
  setup.Flags(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

bool ReadAll(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t got = RetryOnInterrupt([&] { return ::read(fd, bytes, size); });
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

SpawnSetup::SpawnSetup() {
  const int actions = posix_spawn_file_actions_init(&actions_);
  actionsMade_ = actions == 0;
  const int attributes = posix_spawnattr_init(&attributes_);
  attributesMade_ = attributes == 0;
  Keep(actions);
  Keep(attributes);
}

SpawnSetup::~SpawnSetup() {
  if (actionsMade_) posix_spawn_file_actions_destroy(&actions_);
  if (attributesMade_) posix_spawnattr_destroy(&attributes_);
}

void SpawnSetup::Keep(int result) {
  if (failure_ == 0) failure_ = result;
}

void SpawnSetup::Open(int descriptor, const char* path, int flags) {
  if (failure_ == 0) Keep(posix_spawn_file_actions_addopen(&actions_, descriptor, path, flags, 0));
}

void SpawnSetup::Duplicate(int from, int to) {
  if (failure_ == 0) Keep(posix_spawn_file_actions_adddup2(&actions_, from, to));
}

void SpawnSetup::CloseFrom(int first) {
  if (failure_ == 0) Keep(posix_spawn_file_actions_addclosefrom_np(&actions_, first));
}

void SpawnSetup::SignalMask(const sigset_t& signals) {
  if (failure_ == 0) Keep(posix_spawnattr_setsigmask(&attributes_, &signals));
}

void SpawnSetup::SignalDefaults(const sigset_t& signals) {
  if (failure_ == 0) Keep(posix_spawnattr_setsigdefault(&attributes_, &signals));
}

void SpawnSetup::Flags(short flags) {
  if (failure_ == 0) Keep(posix_spawnattr_setflags(&attributes_, flags));
}

int SpawnSetup::Spawn(const SpawnArguments& arguments, pid_t* child) const {
  if (failure_ != 0) return failure_;
  return posix_spawnp(child, arguments.Program(), &actions_, &attributes_, arguments.Arguments(),
                      arguments.Environment());
}

SpawnArguments::SpawnArguments(std::span<const std::string> argv,
                               std::span<const std::string> settings)
    : arguments_(argv.begin(), argv.end()),
      environment_(EnvironmentWith(settings)),
      argumentPointers_(Pointers(arguments_)),
      environmentPointers_(Pointers(environment_)) {}

bool LaunchDetached(std::span<const std::string> argv, std::span<const std::string> settings,
                    std::string* error, int handed) {
  auto fail = [error](int code) {
    *error = ErrnoText(code);
    return false;
  };
  if (argv.empty()) return fail(ENOENT);
  const SpawnArguments spawn(argv, settings);
  // dup2 onto itself would leave close-on-exec set, and one of the streams would be replaced by
  // /dev/null before it is duplicated: a copy above 3 is handed instead.
  OwnedDescriptor copy;
  if (handed >= 0 && handed <= kHandedDescriptor) {
    copy = OwnedDescriptor(::fcntl(handed, F_DUPFD_CLOEXEC, kHandedDescriptor + 1));
    if (!copy.IsOpen()) return fail(errno);
    handed = copy.Get();
  }
  SpawnSetup setup;
  DetachedSetup(setup, handed);
  if (setup.Failure() != 0) return fail(setup.Failure());

  // An intermediate child spawns the client and ends at once, so that the client is adopted by
  // init instead of becoming our zombie. glibc's posix_spawnp reports the client's exec failure
  // ("not found" included); the intermediate passes it on through a close-on-exec pipe, which
  // still works when a caller has us ignore SIGCHLD.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno);
  OwnedDescriptor reportRead(ends[0]), reportWrite(ends[1]);
  pid_t intermediate = ::fork();
  if (intermediate < 0) return fail(errno);
  if (intermediate == 0) {
    pid_t client;
    int code = setup.Spawn(spawn, &client);
    (void)!::write(reportWrite.Get(), &code, sizeof code);
    ::_exit(0);
  }
  (void)reportWrite.Close();
  (void)copy.Close();
  int code = 0;
  bool reported = ReadAll(reportRead.Get(), &code, sizeof code);
  (void)reportRead.Close();
  (void)WaitForChild(intermediate);  // it has nothing to tell but what the pipe told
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
