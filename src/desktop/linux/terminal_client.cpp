#include "desktop/linux/terminal_client.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/system_call_posix.h"
#include "desktop/linux/gio_library.h"
#include "desktop/linux/process_launcher.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr char kApplicationName[] = "mailprep";

// One word of a desktop entry's Exec line: quoted for GIO's shell-like split, its '%' doubled
// so that no word becomes a field code.
std::string ExecWord(const GioFunctions& gio, const std::string& word) {
  gchar* quoted = gio.shell_quote(word.c_str());
  std::string escaped;
  for (const char* c = quoted; *c != '\0'; ++c) {
    escaped += *c;
    if (*c == '%') escaped += '%';
  }
  gio.free(quoted);
  return escaped;
}

}  // namespace

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

ForegroundRun RunInForeground(std::span<const std::string> argv,
                              std::span<const std::string> settings, std::string* error) {
  if (argv.empty()) {
    *error = ErrnoText(ENOENT);
    return ForegroundRun::kNotStarted;
  }
  const SpawnArguments spawn(argv, settings);

  // As system() does: the terminal's Ctrl+C reaches the client, which handles it itself.
  struct sigaction ignore {
  }, oldInterrupt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &oldInterrupt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  SpawnSetup setup;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  setup.SignalDefaults(defaults);
  setup.Flags(POSIX_SPAWN_SETSIGDEF);
  pid_t client = 0;
  const int code = setup.Spawn(spawn, &client);
  // A child that cannot be waited for (we are told to ignore SIGCHLD) counts as a success: it
  // ran, and how it ended is not known.
  const ChildEnd end = code == 0 ? WaitForChild(client) : ChildEnd{};
  ::sigaction(SIGINT, &oldInterrupt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  if (code != 0) {
    *error = ErrnoText(code);
    return ForegroundRun::kNotStarted;
  }
  // We waited for it, so we know: a client that failed (a bad option, a bad configuration
  // file) did not take the mail, whatever it showed before it ended.
  if (end.exited && end.exitStatus != 0) {
    *error = Filled(Translated("exit status %1"), {std::to_string(end.exitStatus)});
    return ForegroundRun::kFailed;
  }
  if (end.signal != 0) {
    *error = Filled(Translated("ended by signal %1"), {::strsignal(end.signal)});
    return ForegroundRun::kFailed;
  }
  return ForegroundRun::kSucceeded;
}

bool LaunchInDesktopTerminal(const GioFunctions& gio, std::span<const std::string> argv,
                             std::span<const std::string> settings, std::string* error) {
  std::string commandLine;
  for (const std::string& word : argv) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += ExecWord(gio, word);
  }
  GError* failure = nullptr;
  std::unique_ptr<GAppInfo, GObjectRelease> terminal(
      gio.app_info_create_from_commandline(commandLine.c_str(), kApplicationName,
                                           G_APP_INFO_CREATE_NEEDS_TERMINAL, &failure),
      GObjectRelease(gio));
  if (!terminal) {
    *error = TakeErrorText(gio, &failure, Translated("unknown error"));
    return false;
  }
  // On Unix GIO makes every application info from a desktop entry.
  GDesktopAppInfo* entry = gio.AsDesktopAppInfo(terminal.get());
  if (entry == nullptr) {
    *error = Translated("GIO made no desktop entry of the command line");
    return false;
  }
  std::unique_ptr<GAppLaunchContext, GObjectRelease> context(gio.app_launch_context_new(),
                                                             GObjectRelease(gio));
  for (const std::string& setting : settings) {
    auto equals = setting.find('=');
    gio.app_launch_context_setenv(context.get(), setting.substr(0, equals).c_str(),
                                  setting.substr(equals + 1).c_str());
  }
  return LaunchDesktopEntry(gio, entry, nullptr, context.get(), error);
}

}  // namespace mailprep
