/*
 * Plays the mail system for tests: each of the three calls notes its name, raises its counter and
 * stores arguments, then answers from the public settings. The message is copied into owned
 * strings during the send, so a test can look at it after the caller has freed its own. No order
 * of calls is enforced; the journal shows the order that was used.
 */
#include "recording_mapi.h"

#include <stdexcept>

namespace mailprep {
namespace {

std::optional<std::string> Text(const char* text) {
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

ULONG RecordingMapi::MAPILogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags,
                               ULONG reserved, LHANDLE* session) {
  Note("logon");
  ++logons;
  logonUi = ui;
  profileWasEmptyText = profile != nullptr && *profile == '\0';
  passwordWasEmptyText = password != nullptr && *password == '\0';
  logonFlags = flags;
  logonReserved = reserved;
  // Runs once the arguments are stored and before the session is handed out, so the callback can
  // already read them.
  if (onLogon) onLogon();
  // A refused logon leaves the caller's session variable untouched.
  if (logonResult == SUCCESS_SUCCESS) *session = sessionGiven;
  return logonResult;
}

ULONG RecordingMapi::MAPISendMail(LHANDLE session, ULONG_PTR ui, MapiMessage* message, FLAGS flags,
                                  ULONG) {
  Note("send");
  ++sends;
  sendSession = session;
  sendUi = ui;
  sendFlags = flags;
  recipCount = message->nRecipCount;
  fileCount = message->nFileCount;
  if (copyMessage) {
    subject = Text(message->lpszSubject);
    noteText = Text(message->lpszNoteText);
    recipsNull = message->lpRecips == nullptr;
    filesNull = message->lpFiles == nullptr;
    otherFieldsClear = message->ulReserved == 0 && message->lpszMessageType == nullptr &&
                       message->lpszDateReceived == nullptr &&
                       message->lpszConversationID == nullptr && message->flFlags == 0 &&
                       message->lpOriginator == nullptr;
    // Appended without clearing: a second send adds its recipients after those of the first, while
    // subject and counts are replaced.
    for (ULONG i = 0; i < message->nRecipCount; ++i) {
      const MapiRecipDesc& r = message->lpRecips[i];
      recipients.push_back({r.ulRecipClass, Text(r.lpszName), Text(r.lpszAddress), r.ulReserved,
                            r.ulEIDSize, r.lpEntryID == nullptr});
    }
    for (ULONG i = 0; i < message->nFileCount; ++i) {
      const MapiFileDesc& f = message->lpFiles[i];
      files.push_back({Text(f.lpszPathName), Text(f.lpszFileName), f.nPosition, f.flFlags,
                       f.lpFileType == nullptr});
    }
  }
  // Thrown after the recording, so a send that crashes is still counted and copied.
  if (sendThrows) throw std::runtime_error("client crashed");
  return sendResult;
}

ULONG RecordingMapi::MAPILogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags, ULONG) {
  Note("logoff");
  ++logoffs;
  logoffSession = session;
  logoffUi = ui;
  logoffFlags = flags;
  return SUCCESS_SUCCESS;
}

}  // namespace mailprep
