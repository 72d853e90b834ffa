// Sylpheed: --compose <mailto> --attach <paths>; its mailto takes no Bcc.

#include "desktop/clients/clients.h"
#include "desktop/compose_arguments.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr std::string_view kPrograms[] = {"sylpheed"};
constexpr EntryOption kEntryOptions[] = {{"--configdir", 1}};
constexpr std::string_view kUriOptions[] = {"--compose"};

// Splits like Claws Mail, and encodes a quoted name that is not ASCII together with its quotes;
// a name of plain words is written unquoted, each word encoded as needed.
bool KeepsName(std::string_view name, std::string_view) {
  if (name.find_first_of("\"\\") != std::string_view::npos) return false;
  if (HasEncodedWordMark(name)) return false;
  return IsAscii(name) || IsPlainPhrase(name);
}

std::string Phrase(std::string_view name) {
  return IsAscii(name) ? QuotedString(name, QuoteEscapes::kNone) : std::string(name);
}

constexpr NameReader kNames{KeepsName, Phrase};

// Its Bcc recipients never reach here (it reads none). A running Sylpheed reads the whole
// mailto from a line cut at 8191 bytes.
Planned ComposeArguments(const ComposeRequest& request, const ComposeContext& context,
                         std::vector<ComposeFile>&) {
  ArgumentText mailto = MailtoText(request, kNames, {}, MailtoLeavesOut::kBcc);
  if (std::size_t line = SocketLineBytes(mailto);
      context.instance != RunningInstance::kNone && line > kSylpheedLineBytes) {
    return Refuse(MAPI_E_FAILURE,
                  Filled(Translated("The running Sylpheed takes at most %1 bytes of recipients, "
                                    "subject and text from another program, and this message "
                                    "needs %2"),
                         {std::to_string(kSylpheedLineBytes), std::to_string(line)}));
  }
  return ComposeAndAttach(std::move(mailto), request.attachments);
}

}  // namespace

// Like Claws Mail, a running Sylpheed gets the attachments one per line. It answers on
// "<tmp>/sylpheed-<uid>", and closes a connection that sends nothing. A file of no bytes it leaves
// out of the mail (seen in its saved drafts).
constinit const MailClient kSylpheed{
    .name = "Sylpheed",
    .programs = kPrograms,
    .flatpakIds = {},
    .launcher = Launcher::kDirect,
    .window = ClientWindow::kOwnWindow,
    .attachments = AttachmentFiles::kCarried,
    .attachmentNames = AttachmentNames::kUtf8,
    .attachmentLineBreaks = NameLineBreaks::kRefused,
    .emptyFiles = EmptyFiles::kRefused,
    .names = kNames,
    .bcc = Bcc::kNamedInABox,
    .subjectEncodedWords = SubjectEncodedWords::kShownDecoded,
    .laterFiles = LaterFiles::kNone,
    .instanceSocket = "sylpheed",
    .entryOptions = kEntryOptions,
    .uriOptions = kUriOptions,
    .refusesAlso = nullptr,
    .arguments = ComposeArguments,
};

}  // namespace mailprep
