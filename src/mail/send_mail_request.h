#pragma once

#include "mapi/message_boxes.h"
#include "mapi/simple_mapi.h"
#include "request/request_list.h"

namespace mailprep {

using UiHandle = ULONG_PTR;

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

}  // namespace mailprep
