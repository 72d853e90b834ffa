// Claws Mail: --compose <mailto> --attach <paths>, and the body in a file it inserts.

#include "base/line_breaks.h"
#include "desktop/clients/clients.h"
#include "desktop/compose_arguments.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr std::string_view kPrograms[] = {"claws-mail"};
constexpr std::string_view kFlatpakIds[] = {"org.claws_mail.Claws-Mail"};
constexpr EntryOption kEntryOptions[] = {
    {"--alternate-config-dir", 1}, {"--online", 0}, {"--offline", 0}};
constexpr std::string_view kUriOptions[] = {"--compose"};

// The mailto's address lists are split at commas outside double quotes, which toggle and know
// no escape; the entry's text is written to the message as it stands, so a backslash or an
// encoded word in it is read differently from the saved message.
constexpr const NameReader& kNames = kPlainQuotedNames;

// The body travels in a file it inserts (--insert), so that only the recipients and the
// subject go through the request line a running Claws Mail reads, cut at 8190 bytes. Claws
// Mail is never asked whether it runs: it acts on whatever its buffer last held, so the line
// must always fit.
Planned ComposeArguments(const ComposeRequest& request, const ComposeContext& context,
                         std::vector<ComposeFile>& files) {
  std::string bodyFile;
  if (!request.body.empty() && !context.fileFolder.empty()) {
    bodyFile = context.fileFolder + "/message.txt";
    files.push_back({bodyFile, WithLineBreaks(request.body, "\n")});
  }
  ArgumentText mailto = MailtoText(
      request, kNames, {}, bodyFile.empty() ? MailtoLeavesOut::kNothing : MailtoLeavesOut::kBody);
  if (std::size_t line = SocketLineBytes(mailto); line > kClawsMailLineBytes) {
    return Refuse(MAPI_E_FAILURE,
                  Filled(Translated("Claws Mail takes at most %1 bytes of recipients and subject "
                                    "from another program, and this message needs %2"),
                         {std::to_string(kClawsMailLineBytes), std::to_string(line)}));
  }
  Arguments arguments = ComposeAndAttach(std::move(mailto), request.attachments);
  if (!bodyFile.empty()) {
    arguments.emplace_back("--insert");
    arguments.emplace_back(context.ClientPath(bodyFile));
  }
  return arguments;
}

}  // namespace

// A running Claws Mail gets the attachments one per line over its socket: a line break in a
// path would split it. Without a private folder, the body goes in the mailto.
constinit const MailClient kClawsMail{
    .name = "Claws Mail",
    .programs = kPrograms,
    .flatpakIds = kFlatpakIds,
    .launcher = Launcher::kDirect,
    .window = ClientWindow::kOwnWindow,
    .attachments = AttachmentFiles::kCarried,
    .attachmentNames = AttachmentNames::kUtf8,
    .attachmentLineBreaks = NameLineBreaks::kRefused,
    .emptyFiles = EmptyFiles::kCarried,
    .names = kNames,
    .bcc = Bcc::kCarried,
    .subjectEncodedWords = SubjectEncodedWords::kShownDecoded,
    .laterFiles = LaterFiles::kWritten,
    .instanceSocket = {},
    .entryOptions = kEntryOptions,
    .uriOptions = kUriOptions,
    .refusesAlso = nullptr,
    .arguments = ComposeArguments,
};

}  // namespace mailprep
