// Balsa: --compose <mailto>, and --attach <file URL> for each attachment.

#include "desktop/clients/clients.h"
#include "desktop/compose_arguments.h"

namespace mailprep {
namespace {

constexpr std::string_view kPrograms[] = {"balsa"};
constexpr std::string_view kUriOptions[] = {"-m", "--compose"};

// Its mailto's address lists are parsed by GMime (quoted strings, encoded words in a name
// decoded), and each mailbox is written back as text and parsed once more when the draft is
// made: a name's double quotes are lost there, and a backslash loses the whole recipient (seen
// in its saved drafts).
constexpr const NameReader& kNames = kPlainQuotedNames;

// An attachment in the mailto would be chosen through a file dialog; --attach takes a file URL
// (a plain path is not found). A running Balsa gets the whole command line over D-Bus.
Planned ComposeArguments(const ComposeRequest& request, const ComposeContext&,
                         std::vector<ComposeFile>&) {
  Arguments arguments;
  arguments.emplace_back("--compose");
  arguments.push_back(MailtoText(request, kNames, {}));
  for (const std::string& path : request.attachments) {
    arguments.emplace_back("--attach");
    arguments.emplace_back(FileUrl(path));
  }
  return arguments;
}

}  // namespace

// A Bcc recipient is carried, and Balsa asks the user to check it in a box of its own.
constinit const MailClient kBalsa{
    .name = "Balsa",
    .programs = kPrograms,
    .flatpakIds = {},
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
    .entryOptions = {},
    .uriOptions = kUriOptions,
    .refusesAlso = nullptr,
    .arguments = ComposeArguments,
};

}  // namespace mailprep
