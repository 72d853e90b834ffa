#include "mapi/desktop_mail_client.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mapi/compose_routes.h"
#include "mapi/real_desktop_system.h"

namespace mailprep {
namespace {

constexpr char kBoxCaption[] = "mailprep";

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
  ULONG Send(ULONG_PTR owner, const MapiMessage& message, const MailtoHandler& handler) {
    auto request = MakeComposeRequest(message, system_.CurrentDirectory());
    if (auto* refusal = std::get_if<Refusal>(&request)) return Tell(owner, *refusal);
    const ComposeRequest& compose = std::get<ComposeRequest>(request);
    HandlerCommand command = ReadHandlerCommand(handler.commandWords);
    auto plan = PlanCompose(compose, command);
    if (auto* refusal = std::get_if<Refusal>(&plan)) return Tell(owner, *refusal);
    const ComposeLaunch& launch = std::get<ComposeLaunch>(plan);
    if (launch.route == ComposeRoute::kMailtoUri) return LaunchThroughEntry(owner, launch, handler);

    if (auto refusal = CheckAttachments(compose.attachments)) return Tell(owner, *refusal);
    LaunchReport report = system_.Launch(launch.argv, command.environment);
    if (report.outcome == LaunchOutcome::kNotStarted) {
      return Tell(owner, Refusal{MAPI_E_FAILURE, NotStartedText(launch.argv[0], report.reason)});
    }
    return SUCCESS_SUCCESS;
  }

  // GIO starts the handler by its desktop entry; what the URI cannot carry is named in a box.
  ULONG LaunchThroughEntry(ULONG_PTR owner, const ComposeLaunch& launch,
                           const MailtoHandler& handler) {
    LaunchReport report = system_.LaunchThroughEntry(handler, launch.uri);
    if (report.outcome == LaunchOutcome::kNotStarted) {
      std::string program = handler.executable.empty() ? "?" : handler.executable;
      return Tell(owner, Refusal{MAPI_E_FAILURE, NotStartedText(program, report.reason)});
    }
    if (!launch.notCarried.empty()) {
      boxes_.ShowMessageBox(owner, NotCarriedText(launch.notCarried), kBoxCaption,
                            BoxIcon::kWarning);
    }
    return SUCCESS_SUCCESS;
  }

  // Simple MAPI fails a send whose attachment cannot be read; the clients would only warn and
  // open the window without it.
  std::optional<Refusal> CheckAttachments(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      FileStatus status = system_.Stat(path);
      std::string reason;
      if (status.error != 0) {
        reason = std::strerror(status.error);
      } else if (status.type != FileType::kRegular) {
        reason = "not a file";
      } else if (int error = system_.Access(path, AccessMode::kRead); error != 0) {
        reason = std::strerror(error);
      }
      if (!reason.empty()) {
        return Refusal{MAPI_E_ATTACHMENT_NOT_FOUND, AttachmentNotFoundText(path, reason)};
      }
    }
    return std::nullopt;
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

std::unique_ptr<SimpleMapi> CreateDesktopMapi(MessageBoxes& boxes) {
  auto system = std::make_unique<RealDesktopSystem>();
  DesktopSystem& reference = *system;
  return std::make_unique<DesktopMapi>(boxes, reference, std::move(system));
}

std::unique_ptr<SimpleMapi> CreateDesktopMapi(MessageBoxes& boxes, DesktopSystem& system) {
  return std::make_unique<DesktopMapi>(boxes, system);
}

}  // namespace mailprep
