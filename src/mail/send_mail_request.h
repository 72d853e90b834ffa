#pragma once

#include "mapi/message_boxes.h"
#include "mapi/simple_mapi.h"
#include "request/request_list.h"

namespace mailprep {

using UiHandle = ULONG_PTR;

// How the hand-off fails: the Simple MAPI code of the call that failed, given back; the user has
// been told by then (the error box after a failed logon, the mail client's or the provider's box
// otherwise). It throws only what a provider throws, which the shell shows as an exception.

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
