#include "mapi/desktop_mail_client.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mapi/client_sockets.h"
#include "mapi/compose_routes.h"
#include "mapi/private_files.h"
#include "mapi/process_launcher.h"
#include "mapi/terminal_client.h"

namespace mailprep {
namespace {

constexpr char kBoxCaption[] = "mailprep";
constexpr char kMailtoScheme[] = "mailto";
constexpr std::size_t kFirstDirectoryBufferSize = 4096;
// How long files stay for a client that has not read them yet (a question it asks first, say).
constexpr int kFileLimitSeconds = 3600;

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using HandlerPointer = std::unique_ptr<GAppInfo, GObjectRelease>;

// The default mailto handler by the freedesktop rules (mimeapps.list, desktop entries); none
// when no entry is declared or its program is not on PATH.
HandlerPointer FindMailtoHandler() {
  return HandlerPointer(g_app_info_get_default_for_uri_scheme(kMailtoScheme));
}

// The handler's command line split into words as GIO splits it.
std::vector<std::string> CommandWords(GAppInfo* handler) {
  std::vector<std::string> words;
  const char* commandLine = g_app_info_get_commandline(handler);
  gchar** parsed = nullptr;
  gint count = 0;
  if (commandLine != nullptr && g_shell_parse_argv(commandLine, &count, &parsed, nullptr)) {
    words.assign(parsed, parsed + count);
    g_strfreev(parsed);
  } else if (const char* executable = g_app_info_get_executable(handler)) {
    words.emplace_back(executable);
  }
  return words;
}

// Empty when the current folder cannot be named (removed, or no permission on a parent).
std::string CurrentDirectory() {
  std::string buffer(kFirstDirectoryBufferSize, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// Simple MAPI fails a send whose attachment cannot be read; the clients would only warn and
// open the window without it.
std::optional<Refusal> CheckAttachments(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat status;
    const char* reason = nullptr;
    if (::stat(path.c_str(), &status) != 0) {
      reason = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
      reason = "not a file";
    } else if (::access(path.c_str(), R_OK) != 0) {
      reason = std::strerror(errno);
    }
    if (reason != nullptr) {
      return Refusal{MAPI_E_ATTACHMENT_NOT_FOUND, AttachmentNotFoundText(path, reason)};
    }
  }
  return std::nullopt;
}

// The client must not hold our standard streams: a caller that reads our output until it
// closes would otherwise wait until the user quits the mail client.
bool LaunchWithoutOurStreams(GAppInfo* handler, GList* uris, GError** error) {
  if (!G_IS_DESKTOP_APP_INFO(handler)) return g_app_info_launch_uris(handler, uris, nullptr, error);
  int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  gboolean launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
      G_DESKTOP_APP_INFO(handler), uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
      nullptr, nothing, nothing, nothing, error);
  if (nothing >= 0) ::close(nothing);
  return launched;
}

class DesktopMapi : public SimpleMapi {
 public:
  explicit DesktopMapi(MessageBoxes& boxes) : boxes_(boxes) {}

  // No handler answers like a Simple MAPI that is not installed.
  ULONG MAPILogon(ULONG_PTR, const char*, const char*, FLAGS, ULONG,
                  LHANDLE* lplhSession) override {
    if (lplhSession == nullptr) return MAPI_E_FAILURE;
    HandlerPointer handler = FindMailtoHandler();
    if (!handler) return MAPI_E_USER_ABORT;
    LHANDLE session = ++lastSession_;
    sessions_.emplace(session, std::move(handler));
    *lplhSession = session;
    return SUCCESS_SUCCESS;
  }

  // Always through the compose window, with or without MAPI_DIALOG: this provider never asks a
  // client to send by itself.
  ULONG MAPISendMail(LHANDLE lhSession, ULONG_PTR ulUIParam, MapiMessage* lpMessage, FLAGS,
                     ULONG) override {
    if (lpMessage == nullptr) return MAPI_E_FAILURE;
    if (lhSession == 0) {
      // A zero session logs on for this call alone, as in Simple MAPI.
      HandlerPointer handler = FindMailtoHandler();
      if (!handler) return MAPI_E_LOGIN_FAILURE;
      return Send(ulUIParam, *lpMessage, handler.get());
    }
    auto session = sessions_.find(lhSession);
    if (session == sessions_.end()) return MAPI_E_FAILURE;
    return Send(ulUIParam, *lpMessage, session->second.get());
  }

  ULONG MAPILogoff(LHANDLE lhSession, ULONG_PTR, FLAGS, ULONG) override {
    return sessions_.erase(lhSession) == 1 ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
  }

 private:
  ULONG Send(ULONG_PTR owner, const MapiMessage& message, GAppInfo* handler) {
    auto request = MakeComposeRequest(message, CurrentDirectory());
    if (auto* refusal = std::get_if<Refusal>(&request)) return Tell(owner, *refusal);
    const ComposeRequest& compose = std::get<ComposeRequest>(request);
    HandlerCommand command = ReadHandlerCommand(CommandWords(handler));
    ComposeContext context;
    if (command.route == ComposeRoute::kClawsMail || command.route == ComposeRoute::kMutt) {
      // Without a private folder Claws Mail takes the body in its mailto; Mutt is refused.
      std::string error;
      if (auto folder = CreatePrivateFolder(error)) context.fileFolder = *folder;
    }
    if (command.route == ComposeRoute::kSylpheed) context.sylpheed = SylpheedInstance();
    auto plan = PlanCompose(compose, command, context);
    if (auto* refusal = std::get_if<Refusal>(&plan)) {
      RemovePrivateFolder(context.fileFolder, {});
      return Tell(owner, *refusal);
    }
    const ComposeLaunch& launch = std::get<ComposeLaunch>(plan);
    if (launch.route == ComposeRoute::kMailtoUri)
      return LaunchThroughDesktop(owner, launch, handler);

    ULONG result = LaunchDirect(owner, compose, command, launch, context.fileFolder);
    if (result == SUCCESS_SUCCESS) TellNotCarried(owner, launch);
    return result;
  }

  ULONG LaunchDirect(ULONG_PTR owner, const ComposeRequest& compose, const HandlerCommand& command,
                     const ComposeLaunch& launch, const std::string& folder) {
    auto fail = [&](const Refusal& refusal) {
      RemovePrivateFolder(folder, launch.files);
      return Tell(owner, refusal);
    };
    if (auto refusal = CheckAttachments(compose.attachments)) return fail(*refusal);
    std::string error;
    if (!WritePrivateFiles(launch.files, error)) {
      return fail(Refusal{MAPI_E_FAILURE, FileNotWrittenText(error)});
    }
    if (launch.route == ComposeRoute::kMutt && !HasDisplay()) {
      // A terminal client runs here, in the foreground, and we wait for it.
      if (!StandardInputIsTerminal()) {
        return fail(Refusal{MAPI_E_FAILURE, NoTerminalText(launch.argv[0])});
      }
      LaunchResult result = RunInForeground(launch.argv, command.environment);
      RemovePrivateFolder(folder, launch.files);
      if (result.outcome == LaunchOutcome::kNotStarted) {
        return Tell(owner, Refusal{MAPI_E_FAILURE,
                                   NotStartedText(launch.argv[0], std::strerror(result.error))});
      }
      return SUCCESS_SUCCESS;
    }
    int watch = launch.files.empty() ? -1 : WatchReads(folder);
    std::string reason;
    if (launch.route == ComposeRoute::kMutt) {
      if (!LaunchInDesktopTerminal(launch.argv, command.environment, reason)) {
        if (watch >= 0) ::close(watch);
        return fail(Refusal{MAPI_E_FAILURE, NotStartedText(launch.argv[0], reason)});
      }
    } else {
      LaunchResult result = LaunchDetached(launch.argv, command.environment);
      if (result.outcome == LaunchOutcome::kNotStarted) {
        if (watch >= 0) ::close(watch);
        reason =
            result.error != 0 ? std::strerror(result.error) : "it ended before it could be started";
        return fail(Refusal{MAPI_E_FAILURE, NotStartedText(launch.argv[0], reason)});
      }
    }
    if (!launch.files.empty()) {
      RemoveWhenRead(watch, folder, launch.files, kFileLimitSeconds);
    } else {
      RemovePrivateFolder(folder, {});
    }
    return SUCCESS_SUCCESS;
  }

  // What the route left out, told in a box; nothing when it carried the whole request.
  void TellNotCarried(ULONG_PTR owner, const ComposeLaunch& launch) {
    std::string text = NotCarriedText(launch);
    if (!text.empty()) boxes_.ShowMessageBox(owner, text, kBoxCaption, BoxIcon::kWarning);
  }

  // GIO starts the handler by its desktop entry; what the URI cannot carry is named in a box.
  ULONG LaunchThroughDesktop(ULONG_PTR owner, const ComposeLaunch& launch, GAppInfo* handler) {
    GList uris{};
    uris.data = const_cast<char*>(launch.uri.c_str());
    GError* error = nullptr;
    if (!LaunchWithoutOurStreams(handler, &uris, &error)) {
      const char* program = g_app_info_get_executable(handler);
      std::string text = NotStartedText(program != nullptr ? program : "?",
                                        error != nullptr ? error->message : "unknown error");
      g_clear_error(&error);
      return Tell(owner, Refusal{MAPI_E_FAILURE, std::move(text)});
    }
    TellNotCarried(owner, launch);
    return SUCCESS_SUCCESS;
  }

  ULONG Tell(ULONG_PTR owner, const Refusal& refusal) {
    boxes_.ShowMessageBox(owner, refusal.text, kBoxCaption, BoxIcon::kError);
    return refusal.code;
  }

  MessageBoxes& boxes_;
  LHANDLE lastSession_ = 0;
  std::map<LHANDLE, HandlerPointer> sessions_;
};

}  // namespace

std::unique_ptr<SimpleMapi> CreateDesktopMapi(MessageBoxes& boxes) {
  return std::make_unique<DesktopMapi>(boxes);
}

}  // namespace mailprep
