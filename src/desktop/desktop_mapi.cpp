#include "desktop/desktop_mapi.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/compose_routes.h"
#include "desktop/linux/real_desktop_system.h"
#include "mapi/system_mapi.h"

namespace mailprep {
namespace {

constexpr char kBoxCaption[] = "mailprep";
constexpr char kNoDisplayText[] =
    "A window cannot be opened without a display, so the mail client cannot show its compose "
    "window";
// What execvp searches when PATH is unset.
constexpr char kDefaultSearchPath[] = "/bin:/usr/bin";
// The kernel reads at most this much of a script's first line.
constexpr std::size_t kScriptLineBytes = 256;

class DesktopMapi : public SimpleMapi {
 public:
  // `owned`, when given, is the system itself, kept for the provider's life.
  DesktopMapi(MessageBoxes& boxes, DesktopSystem& system,
              std::unique_ptr<DesktopSystem> owned = nullptr)
      : boxes_(boxes), system_(system), ownedSystem_(std::move(owned)) {}

  // No handler answers like a Simple MAPI that is not installed.
  ULONG MAPILogon(ULONG_PTR, const char*, const char*, FLAGS, ULONG,
                  LHANDLE* lplhSession) override {
    if (lplhSession == nullptr) return MAPI_E_FAILURE;
    std::optional<MailtoHandler> handler = system_.FindMailtoHandler();
    if (!handler) return MAPI_E_USER_ABORT;
    LHANDLE session = ++lastSession_;
    sessions_.emplace(session, std::move(*handler));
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
      std::optional<MailtoHandler> handler = system_.FindMailtoHandler();
      if (!handler) return MAPI_E_LOGIN_FAILURE;
      return Send(ulUIParam, *lpMessage, *handler);
    }
    auto session = sessions_.find(lhSession);
    if (session == sessions_.end()) return MAPI_E_FAILURE;
    return Send(ulUIParam, *lpMessage, session->second);
  }

  ULONG MAPILogoff(LHANDLE lhSession, ULONG_PTR, FLAGS, ULONG) override {
    return sessions_.erase(lhSession) == 1 ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
  }

 private:
  // Every check comes before anything starts: the request, its attachments, the route, the
  // client's program, the display; a field the route cannot carry is named before the client's
  // window can cover the box.
  ULONG Send(ULONG_PTR owner, const MapiMessage& message, const MailtoHandler& handler) {
    auto request = MakeComposeRequest(message, system_.CurrentDirectory());
    if (auto* refusal = std::get_if<Refusal>(&request)) return Tell(owner, *refusal);
    ComposeRequest& compose = std::get<ComposeRequest>(request);
    if (auto refusal = MakeAttachmentsCanonical(compose.attachments)) return Tell(owner, *refusal);
    HandlerCommand command = ReadHandlerCommand(handler.commandWords);
    ComposeContext context;
    const MailClient& client = *command.client;
    if (client.laterFiles == LaterFiles::kWritten) {
      // Without a private folder the client plans without its files, or refuses.
      std::string error;
      if (auto folder = system_.CreatePrivateFolder(error)) context.fileFolder = *folder;
    }
    if (!client.instanceSocket.empty()) {
      context.instance = system_.ClientInstance(client.instanceSocket);
    }
    auto plan = PlanCompose(compose, command, context);
    if (auto* refusal = std::get_if<Refusal>(&plan)) {
      system_.RemovePrivateFolder(context.fileFolder, {});
      return Tell(owner, *refusal);
    }
    const ComposeLaunch& launch = std::get<ComposeLaunch>(plan);
    auto fail = [&](const Refusal& refusal) {
      system_.RemovePrivateFolder(context.fileFolder, launch.files);
      return Tell(owner, refusal);
    };
    const std::string& program = command.program.empty() ? handler.executable : command.program;
    if (int error = CheckProgram(program); error != 0) {
      return fail(Refusal{MAPI_E_FAILURE, NotStartedText(program, std::strerror(error))});
    }
    // A terminal client runs in the desktop's terminal, or without a display on ours.
    bool terminal = client.window == ClientWindow::kTerminal;
    bool windows = system_.CanOpenWindows();
    if (!terminal && handler.window == HandlerWindow::kOwnWindow && !windows) {
      return fail(Refuse(MAPI_E_FAILURE, kNoDisplayText));
    }
    if (terminal && !windows && !system_.StandardInputIsTerminal()) {
      return fail(Refusal{MAPI_E_FAILURE, NoTerminalText(program)});
    }
    if (std::string text = NotCarriedText(launch); !text.empty()) {
      boxes_.ShowMessageBox(owner, text, kBoxCaption, BoxIcon::kWarning);
    }
    if (std::string error; !system_.WritePrivateFiles(launch.files, error)) {
      return fail(Refusal{MAPI_E_FAILURE, FileNotWrittenText(error)});
    }
    LaunchReport report;
    if (terminal && !windows) {
      // In the foreground: we wait for it, and its draft file is read by then.
      report = system_.RunInForeground(launch.argv, command.environment);
      system_.RemovePrivateFolder(context.fileFolder, launch.files);
    } else {
      report = client.launcher == Launcher::kThroughDesktop
                   ? system_.LaunchThroughEntry(handler, launch.uri)
               : terminal ? system_.LaunchInTerminal(launch.argv, command.environment)
                          : system_.Launch(launch.argv, command.environment);
      if (report.outcome == LaunchOutcome::kNotStarted || launch.files.empty()) {
        system_.RemovePrivateFolder(context.fileFolder, launch.files);
      } else {
        system_.RemoveWhenRead(context.fileFolder, launch.files);
      }
    }
    if (report.outcome == LaunchOutcome::kNotStarted) {
      return Tell(owner, Refusal{MAPI_E_FAILURE, NotStartedText(program, report.reason)});
    }
    return SUCCESS_SUCCESS;
  }

  // Each path becomes its folder's canonical path and its own name, and is checked there: a
  // client that tidies "dir/../f" by itself then opens the file that was checked, and still
  // shows the name that was asked for. Simple MAPI fails a send whose attachment cannot be
  // read; the clients would only warn and open the window without it.
  std::optional<Refusal> MakeAttachmentsCanonical(std::vector<std::string>& paths) {
    for (std::string& path : paths) {
      std::size_t slash = path.rfind('/');
      CanonicalPath folder = system_.RealPath(slash == 0 ? "/" : path.substr(0, slash));
      std::string reason;
      std::string checked;
      if (folder.error != 0) {
        reason = std::strerror(folder.error);
      } else {
        checked = (folder.path == "/" ? "" : folder.path) + path.substr(slash);
        FileStatus status = system_.Stat(checked);
        if (status.error != 0) {
          reason = std::strerror(status.error);
        } else if (status.type != FileType::kRegular) {
          reason = "not a file";
        } else if (int error = system_.Access(checked, AccessMode::kRead); error != 0) {
          reason = std::strerror(error);
        }
      }
      if (!reason.empty()) {
        return Refusal{MAPI_E_ATTACHMENT_NOT_FOUND, AttachmentNotFoundText(path, reason)};
      }
      path = std::move(checked);
    }
    return std::nullopt;
  }

  // Whether `program` can be executed, found as execvp finds it, with the interpreter a script
  // names: 0 or the errno its launch would fail with. A program that starts and then fails (a
  // missing library, "#!/usr/bin/env" and a missing command) is not seen here.
  int CheckProgram(const std::string& program) {
    if (program.empty()) return ENOENT;
    std::vector<std::string> candidates;
    if (program.find('/') != std::string::npos) {
      candidates.push_back(program);
    } else {
      std::string searchPath = system_.Variable("PATH").value_or(kDefaultSearchPath);
      for (std::size_t start = 0;;) {
        std::size_t end = searchPath.find(':', start);
        std::string folder = searchPath.substr(start, end - start);
        candidates.push_back(folder.empty() ? program : folder + "/" + program);
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    int error = ENOENT;
    for (const std::string& candidate : candidates) {
      FileStatus status = system_.Stat(candidate);
      if (status.error != 0) continue;
      if (status.type != FileType::kRegular ||
          system_.Access(candidate, AccessMode::kExecute) != 0) {
        error = EACCES;
        continue;
      }
      return CheckInterpreter(candidate);
    }
    return error;
  }

  int CheckInterpreter(const std::string& path) {
    std::string start = system_.ReadStart(path, kScriptLineBytes);
    if (!start.starts_with("#!")) return 0;
    std::size_t first = start.find_first_not_of(" \t", 2);
    if (first == std::string::npos) return ENOEXEC;
    std::string interpreter = start.substr(first, start.find_first_of(" \t\n", first) - first);
    if (interpreter.empty()) return ENOEXEC;
    FileStatus status = system_.Stat(interpreter);
    if (status.error != 0) return ENOENT;  // as the kernel reports a missing interpreter
    if (status.type != FileType::kRegular ||
        system_.Access(interpreter, AccessMode::kExecute) != 0) {
      return EACCES;
    }
    return 0;
  }

  ULONG Tell(ULONG_PTR owner, const Refusal& refusal) {
    boxes_.ShowMessageBox(owner, refusal.text, kBoxCaption, BoxIcon::kError);
    return refusal.code;
  }

  MessageBoxes& boxes_;
  DesktopSystem& system_;
  std::unique_ptr<DesktopSystem> ownedSystem_;
  LHANDLE lastSession_ = 0;
  std::map<LHANDLE, MailtoHandler> sessions_;
};

}  // namespace

std::unique_ptr<SimpleMapi> CreateSystemMapi(MessageBoxes& boxes) {
  auto system = std::make_unique<RealDesktopSystem>();
  DesktopSystem& reference = *system;
  return std::make_unique<DesktopMapi>(boxes, reference, std::move(system));
}

std::unique_ptr<SimpleMapi> CreateDesktopMapi(MessageBoxes& boxes, DesktopSystem& system) {
  return std::make_unique<DesktopMapi>(boxes, system);
}

}  // namespace mailprep
