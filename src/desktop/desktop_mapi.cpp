#include "desktop/desktop_mapi.h"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/path_name.h"
#include "desktop/compose_routes.h"
#include "desktop/program_lookup.h"
#include "desktop/sandbox.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr char kBoxCaption[] = "mailprep";
constexpr const char* kNoDisplayText = MarkedForTranslation(
    "A window cannot be opened without a display, so the mail client cannot show its compose "
    "window");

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

// One send: its request and what the steps work out for it.
struct Sending {
  Sending(const MailtoHandler& entry, std::vector<OpenedFile>& attachments)
      : handler(entry), opened(attachments) {}
  const MailClient& Client() const { return *command.client; }
  // Without a display, a terminal client runs on our terminal, and we wait for it.
  bool InForeground() const { return terminal && !windows; }

  const MailtoHandler& handler;
  std::vector<OpenedFile>& opened;  // the attachments, each opened once
  ComposeRequest request = {};
  ComposeContext context = {};
  HandlerCommand command = {};
  ComposeLaunch launch = {};
  std::vector<PortalGrant> grants = {};  // what the portal gave a sandboxed client
  std::string program = {};              // the client's, as the boxes name it
  bool terminal = false;                 // the client runs in a terminal
  bool windows = false;                  // a window can be opened
};

// What a send has put out for the client, taken back unless the client has it: the private
// folder with the files written in it, and the portal's grants to a sandboxed client.
class TakeBack {
 public:
  TakeBack(DesktopSystem& system, const Sending& send) : system_(system), send_(send) {}
  TakeBack(const TakeBack&) = delete;
  TakeBack& operator=(const TakeBack&) = delete;
  ~TakeBack() {
    if (kept_) return;
    if (!folderDone_) RemoveFolder();
    for (const PortalGrant& grant : send_.grants) {
      system_.WithdrawFromFlatpak(send_.command.sandboxName, grant);
    }
  }

  // The folder and its files removed now, whatever becomes of the send.
  void RemoveFolder() {
    system_.RemovePrivateFolder(send_.context.fileFolder, send_.launch.files);
    folderDone_ = true;
  }
  // The folder left to the watcher, which removes it once the client has read its files.
  void RemoveFolderWhenRead() {
    system_.RemoveWhenRead(send_.context.fileFolder, send_.launch.files);
    folderDone_ = true;
  }
  // The client has what it was given.
  void Keep() { kept_ = true; }

 private:
  DesktopSystem& system_;
  const Sending& send_;
  bool folderDone_ = false;
  bool kept_ = false;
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
    OpenedFiles opened(system_);
    std::optional<Refusal> refusal = HandOver(owner, message, handler, opened.files);
    return refusal ? Tell(owner, *refusal) : SUCCESS_SUCCESS;
  }

  // What a refused send put out is taken back by the time this returns, before its box.
  std::optional<Refusal> HandOver(ULONG_PTR owner, const MapiMessage& message,
                                  const MailtoHandler& handler, std::vector<OpenedFile>& opened) {
    Sending send(handler, opened);
    TakeBack takeBack(system_, send);
    if (auto refusal = CheckRequest(message, send)) return refusal;
    if (auto refusal = ReadHandler(send)) return refusal;
    PrepareFileFolder(send);
    AskForRunningInstance(send);
    if (auto refusal = Plan(send)) return refusal;
    if (auto refusal = CheckProgramAndDisplay(send)) return refusal;
    if (auto refusal = WriteFiles(send)) return refusal;
    if (auto refusal = PlanForSandbox(send)) return refusal;
    WarnWhatIsNotCarried(owner, send);
    return StartClient(send, takeBack);
  }

  std::optional<Refusal> CheckRequest(const MapiMessage& message, Sending& send) {
    auto request = MakeComposeRequest(message, system_.CurrentDirectory());
    if (auto* refusal = std::get_if<Refusal>(&request)) return *refusal;
    send.request = std::move(std::get<ComposeRequest>(request));
    return MakeAttachmentsCanonical(send.request.attachments, send.context.emptyFiles, send.opened);
  }

  std::optional<Refusal> ReadHandler(Sending& send) {
    const MailtoHandler& handler = send.handler;
    auto read = ReadHandlerCommand(handler.commandWords, handler.flatpakId, handler.name);
    if (auto* refusal = std::get_if<Refusal>(&read)) return *refusal;
    send.command = std::move(std::get<HandlerCommand>(read));
    return std::nullopt;
  }

  // Without a private folder the client plans without its files, or refuses and says why.
  void PrepareFileFolder(Sending& send) {
    if (send.Client().laterFiles != LaterFiles::kWritten) return;
    std::string folder, error;
    if (system_.CreatePrivateFolder(&folder, &error)) {
      send.context.fileFolder = std::move(folder);
    } else {
      send.context.fileFolderError = std::move(error);
    }
  }

  void AskForRunningInstance(Sending& send) {
    if (send.Client().instanceSocket.empty()) return;
    // A sandboxed client's socket is in its own /tmp, out of our sight.
    send.context.instance = send.command.sandbox == Sandbox::kNone
                                ? system_.ClientInstance(send.Client().instanceSocket)
                                : RunningInstance::kUnknown;
  }

  std::optional<Refusal> Plan(Sending& send) {
    auto plan = PlanCompose(send.request, send.command, send.context);
    if (auto* refusal = std::get_if<Refusal>(&plan)) return *refusal;
    send.launch = std::move(std::get<ComposeLaunch>(plan));
    return std::nullopt;
  }

  // A terminal client runs in the desktop's terminal, or without a display on ours.
  std::optional<Refusal> CheckProgramAndDisplay(Sending& send) {
    const MailtoHandler& handler = send.handler;
    send.program = send.command.program.empty() ? handler.executable : send.command.program;
    if (std::string error; !CheckProgram(system_, send.program, &error)) {
      return Refusal{MAPI_E_FAILURE, NotStartedText(send.program, error)};
    }
    send.terminal = send.Client().window == ClientWindow::kTerminal;
    send.windows = system_.CanOpenWindows();
    if (!send.terminal && !send.windows) {
      // Also for an entry with Terminal=true: the desktop's terminal needs a display as well.
      return handler.window == HandlerWindow::kTerminal && !system_.StandardInputIsTerminal()
                 ? Refusal{MAPI_E_FAILURE, NoTerminalText(send.program)}
                 : Refuse(MAPI_E_FAILURE, Translated(kNoDisplayText));
    }
    if (send.InForeground() && !system_.StandardInputIsTerminal()) {
      return Refusal{MAPI_E_FAILURE, NoTerminalText(send.program)};
    }
    return std::nullopt;
  }

  std::optional<Refusal> WriteFiles(Sending& send) {
    if (std::string error; !system_.WritePrivateFiles(send.launch.files, &error)) {
      return Refusal{MAPI_E_FAILURE, FileNotWrittenText(error)};
    }
    return std::nullopt;
  }

  // Planned again with the paths a sandboxed client reads its files by.
  std::optional<Refusal> PlanForSandbox(Sending& send) {
    if (send.command.sandbox == Sandbox::kNone || send.Client().launcher != Launcher::kDirect) {
      return std::nullopt;
    }
    if (auto refusal = MakeReadableInSandbox(send.command, send.launch.files, send.opened,
                                             send.request, send.context, send.grants)) {
      return refusal;
    }
    auto again = PlanCompose(send.request, send.command, send.context);
    if (auto* refusal = std::get_if<Refusal>(&again)) return *refusal;
    send.launch.argv = std::move(std::get<ComposeLaunch>(again).argv);
    return std::nullopt;
  }

  void WarnWhatIsNotCarried(ULONG_PTR owner, const Sending& send) {
    if (std::string text = NotCarriedText(send.launch); !text.empty()) {
      boxes_.ShowMessageBox(owner, text, kBoxCaption, BoxIcon::kWarning);
    }
  }

  // Started one of three ways, or on our terminal; its files go once it has read them, or now.
  std::optional<Refusal> StartClient(Sending& send, TakeBack& takeBack) {
    if (send.InForeground()) return RunOnOurTerminal(send, takeBack);
    const ComposeLaunch& launch = send.launch;
    const std::vector<std::string>& environment = send.command.environment;
    std::string error;
    const bool started = send.Client().launcher == Launcher::kThroughDesktop
                             ? system_.LaunchThroughEntry(send.handler, launch.uri, &error)
                         : send.terminal
                             ? system_.LaunchInTerminal(launch.argv, environment, &error)
                             : system_.Launch(launch.argv, environment, &error);
    if (started && !launch.files.empty()) {
      takeBack.RemoveFolderWhenRead();
    } else {
      takeBack.RemoveFolder();
    }
    if (!started) return Refusal{MAPI_E_FAILURE, NotStartedText(send.program, error)};
    takeBack.Keep();
    return std::nullopt;
  }

  // We wait for it, and its draft file is read by then.
  std::optional<Refusal> RunOnOurTerminal(Sending& send, TakeBack& takeBack) {
    const ComposeLaunch& launch = send.launch;
    std::string error;
    const ForegroundRun run =
        system_.RunInForeground(launch.argv, send.command.environment, &error);
    // NeoMutt ends with a failure when the user postpones or aborts the mail too: a client that
    // read its files had the mail in its hands, one that did not never showed it. A snap reads
    // copies of them, and the reads the watch saw were our own copying.
    const bool handedOver = send.command.sandbox != Sandbox::kSnap && !launch.files.empty() &&
                            system_.FilesWereRead(send.context.fileFolder, launch.files);
    takeBack.RemoveFolder();
    if (run == ForegroundRun::kNotStarted) {
      return Refusal{MAPI_E_FAILURE, NotStartedText(send.program, error)};
    }
    if (run == ForegroundRun::kFailed && !handedOver) {
      return Refusal{MAPI_E_FAILURE, ClientFailedText(send.program, error)};
    }
    takeBack.Keep();
    return std::nullopt;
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
