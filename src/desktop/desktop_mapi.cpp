#include "desktop/desktop_mapi.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/path_name.h"
#include "desktop/compose_routes.h"
#include "desktop/sandbox.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr char kBoxCaption[] = "mailprep";
constexpr const char* kNoDisplayText = MarkedForTranslation(
    "A window cannot be opened without a display, so the mail client cannot show its compose "
    "window");
// What execvp searches when PATH is unset.
constexpr char kDefaultSearchPath[] = "/bin:/usr/bin";
// The kernel reads at most this much of a script's first line.
constexpr std::size_t kScriptLineBytes = 256;

// Files opened for one send, closed when it ends, however it ends.
struct OpenedFiles {
  explicit OpenedFiles(DesktopSystem& owner) : system(owner) {}
  OpenedFiles(const OpenedFiles&) = delete;
  OpenedFiles& operator=(const OpenedFiles&) = delete;
  ~OpenedFiles() {
    for (const OpenedFile& file : files) system.CloseFile(file);
  }
  DesktopSystem& system;
  std::vector<OpenedFile> files;
};

class DesktopMapi : public SimpleMapi {
 public:
  DesktopMapi(MessageBoxes& boxes, std::shared_ptr<DesktopSystem> system)
      : boxes_(boxes), systemKept_(std::move(system)), system_(*systemKept_) {}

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
    ComposeContext context;
    OpenedFiles opened(system_);
    if (auto refusal =
            MakeAttachmentsCanonical(compose.attachments, context.emptyFiles, opened.files)) {
      return Tell(owner, *refusal);
    }
    auto read = ReadHandlerCommand(handler.commandWords, handler.flatpakId, handler.name);
    if (auto* refusal = std::get_if<Refusal>(&read)) return Tell(owner, *refusal);
    const HandlerCommand& command = std::get<HandlerCommand>(read);
    const MailClient& client = *command.client;
    if (client.laterFiles == LaterFiles::kWritten) {
      // Without a private folder the client plans without its files, or refuses.
      std::string folder, error;
      if (system_.CreatePrivateFolder(&folder, &error)) context.fileFolder = std::move(folder);
    }
    if (!client.instanceSocket.empty()) {
      // A sandboxed client's socket is in its own /tmp, out of our sight.
      context.instance = command.sandbox == Sandbox::kNone
                             ? system_.ClientInstance(client.instanceSocket)
                             : RunningInstance::kUnknown;
    }
    auto plan = PlanCompose(compose, command, context);
    if (auto* refusal = std::get_if<Refusal>(&plan)) {
      system_.RemovePrivateFolder(context.fileFolder, {});
      return Tell(owner, *refusal);
    }
    ComposeLaunch launch = std::move(std::get<ComposeLaunch>(plan));
    std::vector<PortalGrant> grants;  // what a refusal takes back from the sandboxed client
    auto withdrawGrants = [&] {
      for (const PortalGrant& grant : grants) {
        system_.WithdrawFromFlatpak(command.sandboxName, grant);
      }
    };
    auto fail = [&](const Refusal& refusal) {
      system_.RemovePrivateFolder(context.fileFolder, launch.files);
      withdrawGrants();
      return Tell(owner, refusal);
    };
    const std::string& program = command.program.empty() ? handler.executable : command.program;
    if (std::string error; !CheckProgram(program, &error)) {
      return fail(Refusal{MAPI_E_FAILURE, NotStartedText(program, error)});
    }
    // A terminal client runs in the desktop's terminal, or without a display on ours.
    bool terminal = client.window == ClientWindow::kTerminal;
    bool windows = system_.CanOpenWindows();
    if (!terminal && !windows) {
      // Also for an entry with Terminal=true: the desktop's terminal needs a display as well.
      return fail(handler.window == HandlerWindow::kTerminal && !system_.StandardInputIsTerminal()
                      ? Refusal{MAPI_E_FAILURE, NoTerminalText(program)}
                      : Refuse(MAPI_E_FAILURE, Translated(kNoDisplayText)));
    }
    if (terminal && !windows && !system_.StandardInputIsTerminal()) {
      return fail(Refusal{MAPI_E_FAILURE, NoTerminalText(program)});
    }
    if (std::string error; !system_.WritePrivateFiles(launch.files, &error)) {
      return fail(Refusal{MAPI_E_FAILURE, FileNotWrittenText(error)});
    }
    if (command.sandbox != Sandbox::kNone && client.launcher == Launcher::kDirect) {
      // Planned again with the paths the client reads its files by.
      if (auto refusal = MakeReadableInSandbox(command, launch.files, opened.files, compose,
                                               context, grants)) {
        return fail(*refusal);
      }
      auto again = PlanCompose(compose, command, context);
      if (auto* refusal = std::get_if<Refusal>(&again)) return fail(*refusal);
      launch.argv = std::move(std::get<ComposeLaunch>(again).argv);
    }
    if (std::string text = NotCarriedText(launch); !text.empty()) {
      boxes_.ShowMessageBox(owner, text, kBoxCaption, BoxIcon::kWarning);
    }
    std::string error;
    bool started;
    if (terminal && !windows) {
      // In the foreground: we wait for it, and its draft file is read by then.
      const ForegroundRun run = system_.RunInForeground(launch.argv, command.environment, &error);
      // NeoMutt ends with a failure when the user postpones or aborts the mail too: a client
      // that read its files had the mail in its hands, one that did not never showed it.
      const bool handedOver =
          !launch.files.empty() && system_.FilesWereRead(context.fileFolder, launch.files);
      system_.RemovePrivateFolder(context.fileFolder, launch.files);
      if (run == ForegroundRun::kFailed && !handedOver) {
        withdrawGrants();
        return Tell(owner, Refusal{MAPI_E_FAILURE, ClientFailedText(program, error)});
      }
      started = run != ForegroundRun::kNotStarted;
    } else {
      started = client.launcher == Launcher::kThroughDesktop
                    ? system_.LaunchThroughEntry(handler, launch.uri, &error)
                : terminal ? system_.LaunchInTerminal(launch.argv, command.environment, &error)
                           : system_.Launch(launch.argv, command.environment, &error);
      if (!started || launch.files.empty()) {
        system_.RemovePrivateFolder(context.fileFolder, launch.files);
      } else {
        system_.RemoveWhenRead(context.fileFolder, launch.files);
      }
    }
    if (!started) {
      withdrawGrants();
      return Tell(owner, Refusal{MAPI_E_FAILURE, NotStartedText(program, error)});
    }
    return SUCCESS_SUCCESS;
  }

  // Every file the sandboxed client reads (the attachments, opened in `opened`, and the files
  // written for it) made readable to it: the attachments are replaced by the paths it reads
  // them by, and so are the written files in `context`. Nothing is cut or swapped: the name the
  // user gave, the bytes that were checked. What each export added goes to `grants`, those of a
  // refused call too.
  std::optional<Refusal> MakeReadableInSandbox(const HandlerCommand& command,
                                               std::span<const ComposeFile> files,
                                               std::span<const OpenedFile> opened,
                                               ComposeRequest& request, ComposeContext& context,
                                               std::vector<PortalGrant>& grants) {
    const bool flatpak = command.sandbox == Sandbox::kFlatpak;
    std::vector<std::string> paths = request.attachments;
    std::vector<const OpenedFile*> readFrom;
    for (const OpenedFile& file : opened) readFrom.push_back(&file);
    // Ours, in a private folder: opened only now, and for the portal without a read, which
    // would be taken for the client's.
    OpenedFiles written(system_);
    for (const ComposeFile& file : files) {
      OpenedFile own;
      if (std::string error;
          !system_.OpenFile(file.path, flatpak ? FileUse::kHandOn : FileUse::kRead, &own, &error)) {
        return Refusal{MAPI_E_FAILURE, flatpak
                                           ? NotExportedText(command.sandboxName, file.path, error)
                                           : NotCopiedText(command.sandboxName, error)};
      }
      written.files.push_back(std::move(own));
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
      paths.push_back(files[index].path);
      readFrom.push_back(&written.files[index]);
    }
    std::string home;
    if (!flatpak) {
      if (auto refusal = FindHome(command, &home)) return refusal;
    }
    std::map<std::string, std::string> clientPaths;
    // Copies under the names the user gave, made from what was checked.
    std::vector<FileToCopy> copied;
    std::vector<std::string> copiedPaths;
    for (std::size_t index = 0; index < paths.size(); ++index) {
      const std::string& path = paths[index];
      const OpenedFile& file = *readFrom[index];
      std::string_view name = LastPathComponent(path);
      if (flatpak) {
        // The portal names a document by the file itself: a link of another name would give
        // the client a path where nothing is.
        if (name != LastPathComponent(file.realPath)) {
          copied.push_back({&file, std::string(name)});
          copiedPaths.push_back(path);
          continue;
        }
        std::string appPath, error;
        PortalGrant added;
        const bool exported =
            system_.ExportToFlatpak(command.sandboxName, file, &appPath, &added, &error);
        if (!added.documentId.empty()) grants.push_back(std::move(added));
        if (!exported) {
          return Refusal{MAPI_E_FAILURE, NotExportedText(command.sandboxName, path, error)};
        }
        clientPaths[path] = std::move(appPath);
      } else if (!SnapReads(path, home, command.sandboxName) ||
                 !SnapReads(file.realPath, home, command.sandboxName)) {
        // The snap reads through the link, so the link and the file it names.
        copied.push_back({&file, std::string(name)});
        copiedPaths.push_back(path);
      }
    }
    if (!copied.empty()) {
      std::vector<std::string> copies;
      std::string error;
      if (flatpak) {
        if (auto refusal = FindHome(command, &home)) return refusal;
      }
      const std::string folder = flatpak ? FlatpakAppFolder(home, command.sandboxName)
                                         : SnapCommonFolder(home, command.sandboxName);
      if (!system_.CopyForSandbox(folder, copied, &copies, &error)) {
        return Refusal{MAPI_E_FAILURE, flatpak ? NotCopiedForFlatpakText(command.sandboxName, error)
                                               : NotCopiedText(command.sandboxName, error)};
      }
      for (std::size_t index = 0; index < copies.size(); ++index) {
        clientPaths[copiedPaths[index]] = copies[index];
      }
    }
    for (std::string& attachment : request.attachments) {
      if (auto found = clientPaths.find(attachment); found != clientPaths.end()) {
        attachment = found->second;
      }
    }
    for (const ComposeFile& file : files) {
      if (auto found = clientPaths.find(file.path); found != clientPaths.end()) {
        context.clientPaths[file.path] = found->second;
      }
    }
    return std::nullopt;
  }

  // The canonical home folder, where the sandbox's own folder is.
  std::optional<Refusal> FindHome(const HandlerCommand& command, std::string* home) {
    std::string error;
    std::optional<std::string> variable = system_.Variable("HOME");
    if (variable && system_.RealPath(*variable, home, &error)) return std::nullopt;
    std::string reason = Filled(Translated("there is no home folder: %1"),
                                {variable ? error : Translated("$HOME is not set")});
    return Refusal{MAPI_E_FAILURE, command.sandbox == Sandbox::kFlatpak
                                       ? NotCopiedForFlatpakText(command.sandboxName, reason)
                                       : NotCopiedText(command.sandboxName, reason)};
  }

  // Each path becomes its folder's canonical path and its own name, and is checked there: a
  // client that tidies "dir/../f" by itself then opens the file that was checked, and still
  // shows the name that was asked for. Simple MAPI fails a send whose attachment cannot be
  // read; the clients would only warn and open the window without it. Those that hold no bytes
  // go to `empty` as well, by their canonical paths. Each is opened once, in `opened`: what a
  // sandboxed client is given is read from there.
  std::optional<Refusal> MakeAttachmentsCanonical(std::vector<std::string>& paths,
                                                  std::vector<std::string>& empty,
                                                  std::vector<OpenedFile>& opened) {
    for (std::string& path : paths) {
      std::size_t slash = path.rfind('/');
      std::string folder, error;
      OpenedFile file;
      std::string checked;
      if (system_.RealPath(slash == 0 ? "/" : path.substr(0, slash), &folder, &error)) {
        checked = (folder == "/" ? "" : folder) + path.substr(slash);
        if (system_.OpenFile(checked, FileUse::kRead, &file, &error)) {
          opened.push_back(file);
          if (file.status.type != FileType::kRegular) error = Translated("not a file");
        }
      }
      if (!error.empty()) {
        return Refusal{MAPI_E_ATTACHMENT_NOT_FOUND, AttachmentNotFoundText(path, error)};
      }
      if (file.status.bytes == 0) empty.push_back(checked);
      path = std::move(checked);
    }
    return std::nullopt;
  }

  // Whether `program` can be executed, found as execvp finds it, with the interpreter a script
  // names; false, with what its launch would fail with. A program that starts and then fails (a
  // missing library, "#!/usr/bin/env" and a missing command) is not seen here.
  bool CheckProgram(const std::string& program, std::string* error) {
    std::vector<std::string> candidates;
    if (program.find('/') != std::string::npos) {
      candidates.push_back(program);
    } else if (!program.empty()) {
      std::string searchPath = system_.Variable("PATH").value_or(kDefaultSearchPath);
      for (std::size_t start = 0;;) {
        std::size_t end = searchPath.find(':', start);
        std::string folder = searchPath.substr(start, end - start);
        candidates.push_back(folder.empty() ? program : folder + "/" + program);
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    *error = std::strerror(ENOENT);
    for (const std::string& candidate : candidates) {
      FileStatus status;
      std::string ignored;
      if (!system_.Stat(candidate, &status, &ignored)) continue;
      if (status.type != FileType::kRegular ||
          !system_.Access(candidate, AccessMode::kExecute, &ignored)) {
        *error = std::strerror(EACCES);
        continue;
      }
      return CheckInterpreter(candidate, error);
    }
    return false;
  }

  bool CheckInterpreter(const std::string& path, std::string* error) {
    std::string start = system_.ReadStart(path, kScriptLineBytes);
    if (!start.starts_with("#!")) return true;
    std::size_t first = start.find_first_not_of(" \t", 2);
    std::string interpreter;
    if (first != std::string::npos) {
      interpreter = start.substr(first, start.find_first_of(" \t\n", first) - first);
    }
    if (interpreter.empty()) {
      *error = std::strerror(ENOEXEC);
      return false;
    }
    FileStatus status;
    std::string ignored;
    if (!system_.Stat(interpreter, &status, &ignored)) {
      *error = std::strerror(ENOENT);  // as the kernel reports a missing interpreter
      return false;
    }
    if (status.type != FileType::kRegular ||
        !system_.Access(interpreter, AccessMode::kExecute, &ignored)) {
      *error = std::strerror(EACCES);
      return false;
    }
    return true;
  }

  ULONG Tell(ULONG_PTR owner, const Refusal& refusal) {
    boxes_.ShowMessageBox(owner, refusal.text, kBoxCaption, BoxIcon::kError);
    return refusal.code;
  }

  MessageBoxes& boxes_;
  std::shared_ptr<DesktopSystem> systemKept_;
  DesktopSystem& system_;
  LHANDLE lastSession_ = 0;
  std::map<LHANDLE, MailtoHandler> sessions_;
};

}  // namespace

std::unique_ptr<SimpleMapi> CreateDesktopMapi(MessageBoxes& boxes,
                                              std::shared_ptr<DesktopSystem> system) {
  return std::make_unique<DesktopMapi>(boxes, std::move(system));
}

}  // namespace mailprep
