// KMail: its own options.

#include <string>

#include "desktop/clients/clients.h"
#include "desktop/compose_arguments.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr std::string_view kPrograms[] = {"kmail"};
constexpr std::string_view kFlatpakIds[] = {"org.kde.kmail2"};
// KDE's entry names its window after itself: "-qwindowtitle %c".
constexpr EntryOption kEntryOptions[] = {{"-qwindowtitle", 1}};

// KMime reads the address lists as quoted strings with escapes, and decodes encoded words in a
// name, quoted or not, twice (seen in KMail 22.12's saved drafts).
constexpr const NameReader& kNames = kDecodedQuotedStringNames;

// KMail's mailto decodes %26 into a field separator, so its own options carry the fields: each
// in the --name=value form, the To addresses behind "--", where nothing is an option.
// --composer opens the compose window even for an empty message.
Planned ComposeArguments(const ComposeRequest& request, const ComposeContext&,
                         std::vector<ComposeFile>&) {
  Arguments arguments;
  arguments.emplace_back("--composer");
  if (!request.subject.empty()) {
    arguments.push_back(ArgumentText("--subject=").AddBorrowed(request.subject, kAsIs));
  }
  // One option each: older KMail keeps only the last of repeated ones.
  auto addList = [&](std::string_view option, RecipientRole role) {
    std::vector<std::string> mailboxes = Mailboxes(request, role, kNames);
    if (!mailboxes.empty()) {
      arguments.push_back(ArgumentText(std::string(option)).AddOwned(Join(mailboxes, ", "), kAsIs));
    }
  };
  addList("--cc=", RecipientRole::kCc);
  addList("--bcc=", RecipientRole::kBcc);
  if (!request.body.empty()) {
    arguments.push_back(ArgumentText("--body=").AddBorrowed(request.body, kAsIs));
  }
  for (const std::string& path : request.attachments) {
    arguments.emplace_back("--attach=" + FileUrl(path));
  }
  arguments.emplace_back("--");
  // A positional word with a URL scheme would become an attachment: an address holds no ':'
  // and a named one starts with a quote. KMail looks for a bare "--attach" among all its words,
  // "--" or not, so a word that starts with '-' goes with a leading blank, which KMail trims.
  for (std::string& mailbox : Mailboxes(request, RecipientRole::kTo, kNames)) {
    arguments.emplace_back(mailbox.starts_with('-') ? " " + mailbox : std::move(mailbox));
  }
  return arguments;
}

// Its composer takes this many recipients, To, Cc and Bcc together, and drops the rest without a
// word (its setting MaximumRecipients, 200 unless the user changed it).
constexpr std::size_t kMaximumRecipients = 200;

std::optional<Refusal> RefusesAlso(const ComposeRequest& request) {
  // KMail reads this subject as the tail of "-session" and then drops the To addresses.
  if (request.subject == "ession") {
    return Refuse(MAPI_E_FAILURE, Translated("KMail cannot take the subject \"ession\""));
  }
  if (request.recipients.size() > kMaximumRecipients) {
    return Refuse(
        MAPI_E_FAILURE,
        Filled(Translated("KMail keeps at most %1 recipients (its setting "
                          "MaximumRecipients), and this message has %2"),
               {std::to_string(kMaximumRecipients), std::to_string(request.recipients.size())}));
  }
  return std::nullopt;
}

}  // namespace

// Its drafts show an encoded word in the subject decoded.
constinit const MailClient kKMail{
    .name = "KMail",
    .programs = kPrograms,
    .flatpakIds = kFlatpakIds,
    .launcher = Launcher::kDirect,
    .window = ClientWindow::kOwnWindow,
    .attachments = AttachmentFiles::kCarried,
    .attachmentNames = AttachmentNames::kUtf8,
    .attachmentLineBreaks = NameLineBreaks::kCarried,
    .emptyFiles = EmptyFiles::kCarried,
    .names = kNames,
    .bcc = Bcc::kCarried,
    .subjectEncodedWords = SubjectEncodedWords::kShownDecoded,
    .laterFiles = LaterFiles::kNone,
    .instanceSocket = {},
    .entryOptions = kEntryOptions,
    .uriOptions = {},
    .refusesAlso = RefusesAlso,
    .arguments = ComposeArguments,
};

}  // namespace mailprep
