#include "mail/send_mail_request.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/path_name.h"

namespace mailprep {
namespace {

constexpr char kAddressType[] = "SMTP:";
constexpr ULONG kNoPosition = 0xFFFFFFFF;

struct RecipientKind {
  const char* addressStem;
  const char* nameStem;
  ULONG recipClass;
};

constexpr RecipientKind kRecipientKinds[] = {
    {"to", "toname", MAPI_TO},
    {"cc", "ccname", MAPI_CC},
    {"bcc", "bccname", MAPI_BCC},
};

// Counts "stem0", "stem1", ... up to the first empty value; nothing behind a gap is read.
ULONG CountIndexed(const RequestReader& list, const char* stem) {
  ULONG count = 0;
  while (!list.BorrowValue(IndexedName(stem, count)).empty()) ++count;
  return count;
}

// The NUL-terminated texts that Simple MAPI borrows during the send. A text made for the
// message is kept here; a value that goes out as the request holds it is lent from the request,
// which outlives the send unchanged: a body of many megabytes is not copied at all.
class TextCopies {
 public:
  char* Copy(std::string text) {
    copies_.push_back(std::move(text));
    return copies_.back().data();
  }

 private:
  std::deque<std::string> copies_;  // a deque never moves what it holds
};

// Simple MAPI's records are not const, but a provider only reads what it is lent.
char* Lend(std::string_view borrowed) { return const_cast<char*>(borrowed.data()); }

// The message and everything it points to, released together.
struct MessageRecords {
  MapiMessage message{};
  std::vector<MapiRecipDesc> recipients;
  std::vector<MapiFileDesc> files;
  TextCopies texts;
};

void BuildMessage(const RequestReader& list, MessageRecords& records) {
  ULONG counts[std::size(kRecipientKinds)];
  ULONG total = 0;
  for (std::size_t kind = 0; kind < std::size(kRecipientKinds); ++kind) {
    counts[kind] = CountIndexed(list, kRecipientKinds[kind].addressStem);
    total += counts[kind];
  }
  records.recipients.reserve(total);
  for (std::size_t kind = 0; kind < std::size(kRecipientKinds); ++kind) {
    const RecipientKind& recipientKind = kRecipientKinds[kind];
    for (ULONG index = 0; index < counts[kind]; ++index) {
      std::string_view address = list.BorrowValue(IndexedName(recipientKind.addressStem, index));
      std::string_view name = list.BorrowValue(IndexedName(recipientKind.nameStem, index));
      MapiRecipDesc recipient{};
      recipient.ulRecipClass = recipientKind.recipClass;
      recipient.lpszAddress = records.texts.Copy(kAddressType + std::string(address));
      recipient.lpszName = Lend(name.empty() ? address : name);
      records.recipients.push_back(recipient);
    }
  }
  records.message.nRecipCount = total;
  records.message.lpRecips = total > 0 ? records.recipients.data() : nullptr;

  ULONG attachmentCount = CountIndexed(list, "attachment");
  records.files.reserve(attachmentCount);
  for (ULONG index = 0; index < attachmentCount; ++index) {
    std::string_view path = list.BorrowValue(IndexedName("attachment", index));
    MapiFileDesc file{};
    file.nPosition = kNoPosition;
    file.lpszFileName = Lend(FileNamePart(path));  // the path's tail, so NUL-terminated too
    file.lpszPathName = Lend(path);
    records.files.push_back(file);
  }
  records.message.nFileCount = attachmentCount;
  records.message.lpFiles = attachmentCount > 0 ? records.files.data() : nullptr;

  if (std::string_view subject = list.BorrowValue("subject"); !subject.empty()) {
    records.message.lpszSubject = Lend(subject);
  }
  if (std::string_view body = list.BorrowValue("body"); !body.empty()) {
    records.message.lpszNoteText = Lend(body);
  }
}

}  // namespace

ULONG SendMailRequest(UiHandle uiHandle, const RequestReader& list, const MailPlatform& platform) {
  LHANDLE session = 0;
  if (platform.mapi.MAPILogon(uiHandle, "", "", MAPI_LOGON_UI | MAPI_NEW_SESSION, 0, &session) !=
      SUCCESS_SUCCESS) {
    platform.boxes.ShowMessageBox(uiHandle, kSendErrorText, kSendErrorCaption, BoxIcon::kError);
    return MAPI_E_LOGIN_FAILURE;
  }

  ULONG result;
  {
    auto records = std::make_unique<MessageRecords>();
    BuildMessage(list, *records);
    const std::unique_ptr<DisabledWindows> disabled = platform.windows.DisableAll();
    result = platform.mapi.MAPISendMail(session, uiHandle, &records->message, MAPI_DIALOG, 0);
  }  // the records go here, before the logoff

  (void)platform.mapi.MAPILogoff(session, uiHandle, 0, 0);
  return result;
}

}  // namespace mailprep
