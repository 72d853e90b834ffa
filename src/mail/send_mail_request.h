#pragma once

#include <memory>

#include "request/request_list.h"
#include "mapi/message_boxes.h"
#include "mapi/simple_mapi.h"

namespace mailprep {

using UiHandle = ULONG_PTR;

// The application's windows that were disabled for a modal call, to be enabled again.
class DisabledWindows {
 public:
  virtual ~DisabledWindows() = default;
};

class ApplicationWindows {
 public:
  virtual ~ApplicationWindows() = default;
  // Disables every visible, enabled top-level window of the application and remembers it.
  virtual std::unique_ptr<DisabledWindows> DisableAll() = 0;
  // Enables again each remembered window that still exists.
  virtual void EnableAgain(std::unique_ptr<DisabledWindows> windows) = 0;
};

// What the hand-off needs from the platform.
struct MailPlatform {
  SimpleMapi& mapi;
  ApplicationWindows& windows;
  MessageBoxes& boxes;
};

inline constexpr char kSendErrorText[] = "Erreur pendant l'envoi du mail";
inline constexpr char kSendErrorCaption[] = "Erreur";

// Hands the request to the mail client with its compose dialog: logon, message built from the
// list, send, logoff. Returns the send's code; after a failed logon, which the user is told of
// in the error box, MAPI_E_LOGIN_FAILURE.
ULONG SendMailRequest(UiHandle uiHandle, const RequestReader& list, const MailPlatform& platform);

// The text behind the last '/' (on Windows: the last '\\' or ':'); empty when the path ends
// in one.
std::string_view FileNamePart(std::string_view path);

}  // namespace mailprep
