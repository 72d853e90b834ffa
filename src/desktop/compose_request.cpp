/*
 * Turns the C records of a Simple MAPI send into a ComposeRequest, or into the Refusal for the
 * first thing that cannot be handed over. MakeComposeRequest takes recipients, subject, text and
 * attachments in that order, so an earlier problem hides a later one. MakeRecipient brings each
 * recipient into one form before checking it, and later code relies on that form. Attachment paths
 * are only made absolute; whether the files exist is not looked at here.
 */
#include "desktop/compose_request.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/line_breaks.h"
#include "desktop/compose_text.h"
#include "desktop/recipient_names.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr std::string_view kAddressType = "SMTP:";

// Characters that split, group or quote addresses in one client or another: an address holding
// one of them could turn into several recipients, or swallow the next one.
constexpr std::string_view kAddressStructure = ",;:<>\"()\\";

// A name is a phrase: a run of blanks in it reads as one blank (Thunderbird shows one).
std::string CollapseBlanks(std::string_view text) {
  std::string collapsed;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t';
    // Only ' ' is ever written, so comparing with it also catches tabs: "a", blank, tab, "b"
    // becomes "a b". A leading run shrinks to one blank, which is why the caller trims first.
    if (blank && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed += blank ? ' ' : c;
  }
  return collapsed;
}

// Takes an unsigned char: where char is signed, UTF-8 bytes from 0x80 up would be negative and
// count as control characters.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Drops each leading "./" with the slashes behind it: "/home/u" and ".//./a.txt" give
// "/home/u/a.txt". A "../" stays as it is, and a directory that ends in '/' gets no second one.
std::string JoinPath(std::string_view directory, std::string_view relative) {
  while (relative.starts_with("./")) {
    relative.remove_prefix(2);
    while (relative.starts_with('/')) relative.remove_prefix(1);
  }
  std::string path(directory);
  if (!path.ends_with('/')) path += '/';
  path += relative;
  return path;
}

// `position` counts from 1 and serves only the refusal texts.
std::variant<ComposeRecipient, Refusal> MakeRecipient(const MapiRecipDesc& record, ULONG position) {
  ComposeRecipient recipient{};
  switch (record.ulRecipClass) {
    case MAPI_TO:
      recipient.role = RecipientRole::kTo;
      break;
    case MAPI_CC:
      recipient.role = RecipientRole::kCc;
      break;
    case MAPI_BCC:
      recipient.role = RecipientRole::kBcc;
      break;
    default:
      return Refuse(MAPI_E_BAD_RECIPTYPE,
                    Filled(Translated("Recipient %1 has the class %2, which is neither To, Cc "
                                      "nor Bcc"),
                           {std::to_string(position), std::to_string(record.ulRecipClass)}));
  }
  std::string_view name = record.lpszName != nullptr ? record.lpszName : "";
  std::string_view address = record.lpszAddress != nullptr ? record.lpszAddress : "";
  if (address.size() >= kAddressType.size() &&
      EqualsIgnoringAsciiCase(address.substr(0, kAddressType.size()), kAddressType)) {
    address.remove_prefix(kAddressType.size());
  }
  address = TrimBlanks(address);
  // Simple MAPI resolves a recipient given by name alone; the name is all we can go by.
  if (address.empty()) address = TrimBlanks(name);
  // Checked before the text is searched for Unicode blanks or put into a message; the refusal
  // therefore names the recipient by number and does not quote it.
  if (!IsUtf8(name) || !IsUtf8(address)) {
    return Refuse(MAPI_E_INVALID_RECIPS, Filled(Translated("Recipient %1 is not written in UTF-8"),
                                                {std::to_string(position)}));
  }
  if (address.empty()) {
    return Refuse(MAPI_E_INVALID_RECIPS,
                  Filled(Translated("Recipient %1 has neither an address nor a name"),
                         {std::to_string(position)}));
  }
  // Blanks inside would make two words of it, and a client trims a no-break space at its edge
  // as any blank; an encoded word is decoded into anything.
  bool structured = std::any_of(address.begin(), address.end(),
                                [](char c) {
                                  return IsControl(static_cast<unsigned char>(c)) ||
                                         kAddressStructure.find(c) != std::string_view::npos;
                                }) ||
                    HasUnicodeBlank(address) || HasEncodedWordMark(address);
  // The address is refused, not repaired: removing a character could direct the mail to someone
  // else.
  if (structured) {
    return Refuse(MAPI_E_INVALID_RECIPS,
                  Filled(Translated("The address \"%1\" is not one single mail address"),
                         {WithLineBreaks(address, " ")}));
  }
  recipient.address = address;
  // Line breaks become blanks first, so that those at the edges are trimmed and those inside join
  // the run being collapsed.
  recipient.name = CollapseBlanks(TrimBlanks(WithLineBreaks(name, " ")));
  // This also clears the name when it had to stand in for a missing address, so it is not shown
  // twice.
  if (recipient.name == recipient.address) recipient.name.clear();
  return recipient;
}

}  // namespace

std::string RefusalText(std::string text) {
  // TRANSLATORS: %1 is a whole sentence saying why, without its full stop.
  return Filled(Translated("%1; nothing was handed to the mail client."), {text});
}

Refusal Refuse(ULONG code, std::string text) { return Refusal{code, RefusalText(std::move(text))}; }

// lpRecips and lpFiles must hold as many records as their counts say; with a count of zero the
// array is not touched. A message with no recipients, subject, text or files is not refused here.
std::variant<ComposeRequest, Refusal> MakeComposeRequest(const MapiMessage& message,
                                                         std::string_view currentDirectory) {
  ComposeRequest request;
  for (ULONG index = 0; index < message.nRecipCount; ++index) {
    auto recipient = MakeRecipient(message.lpRecips[index], index + 1);
    if (auto* refusal = std::get_if<Refusal>(&recipient)) return std::move(*refusal);
    request.recipients.push_back(std::get<ComposeRecipient>(std::move(recipient)));
  }
  if (message.lpszSubject != nullptr) {
    if (!IsUtf8(message.lpszSubject)) {
      return Refuse(MAPI_E_FAILURE, Translated("The subject is not written in UTF-8"));
    }
    request.subject = WithLineBreaks(message.lpszSubject, " ");
  }
  if (message.lpszNoteText != nullptr) {
    if (!IsUtf8(message.lpszNoteText)) {
      return Refuse(MAPI_E_FAILURE, Translated("The message text is not written in UTF-8"));
    }
    // Unlike the subject, the text keeps its line breaks as they came; the client's route converts
    // them, as MailtoText does to CRLF.
    request.body = message.lpszNoteText;
  }
  for (ULONG index = 0; index < message.nFileCount; ++index) {
    std::string_view path =
        message.lpFiles[index].lpszPathName != nullptr ? message.lpFiles[index].lpszPathName : "";
    // A null path was made empty above, so both are refused as having no path. An absolute path
    // does not need the current folder.
    if (path.empty() || (!path.starts_with('/') && currentDirectory.empty())) {
      // Built directly and not by Refuse: AttachmentNotFoundText has already gone through
      // RefusalText, and the closing words would appear twice.
      return Refusal{
          MAPI_E_ATTACHMENT_NOT_FOUND,
          AttachmentNotFoundText(path, path.empty() ? Translated("it has no path")
                                                    : Translated("the current folder is unknown"))};
    }
    request.attachments.push_back(path.starts_with('/') ? std::string(path)
                                                        : JoinPath(currentDirectory, path));
  }
  return request;
}

std::string AttachmentNotFoundText(std::string_view path, std::string_view reason) {
  return RefusalText(Filled(Translated("The attachment \"%1\" cannot be found (%2)"),
                            {WithLineBreaks(path, " "), reason}));
}

}  // namespace mailprep
