#include "mail/send_mail_request.h"

#include <algorithm>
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

// Simple MAPI's records are not const, but a provider only reads what it is lent.
char* Lend(std::string_view borrowed) { return const_cast<char*>(borrowed.data()); }

// The message and everything it points to, released together. A value that goes out as the
// request holds it is lent from the request, which outlives the send unchanged: a body of many
// megabytes is not copied at all. Only the addresses are made anew ("SMTP:" before each), all
// in one block.
struct MessageRecords {
  MapiMessage message{};
  std::vector<MapiRecipDesc> recipients;
  std::vector<MapiFileDesc> files;
  std::vector<char> addresses;
};

void BuildMessage(const RequestReader& list, MessageRecords& records) {
  ULONG counts[std::size(kRecipientKinds)];
  ULONG total = 0;
  for (std::size_t kind = 0; kind < std::size(kRecipientKinds); ++kind) {
    counts[kind] = CountIndexed(list, kRecipientKinds[kind].addressStem);
    total += counts[kind];
  }
  // The addresses are read first, so that their copies can go into a block that never moves.
  records.recipients.reserve(total);
  std::size_t addressBytes = 0;
  for (std::size_t kind = 0; kind < std::size(kRecipientKinds); ++kind) {
    const RecipientKind& recipientKind = kRecipientKinds[kind];
    for (ULONG index = 0; index < counts[kind]; ++index) {
      std::string_view address = list.BorrowValue(IndexedName(recipientKind.addressStem, index));
      std::string_view name = list.BorrowValue(IndexedName(recipientKind.nameStem, index));
      MapiRecipDesc recipient{};
      recipient.ulRecipClass = recipientKind.recipClass;
      recipient.lpszAddress = Lend(address);  // for now: its copy replaces it below
      recipient.lpszName = Lend(name.empty() ? address : name);
      records.recipients.push_back(recipient);
      addressBytes += sizeof kAddressType + address.size();  // the prefix's NUL ends the copy
    }
  }
  records.addresses.resize(addressBytes);
  char* copy = records.addresses.data();
  for (MapiRecipDesc& recipient : records.recipients) {
    const std::string_view address(recipient.lpszAddress);
    recipient.lpszAddress = copy;
    copy = std::copy_n(kAddressType, sizeof kAddressType - 1, copy);
    copy = std::copy(address.begin(), address.end(), copy);
    *copy++ = '\0';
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
