// Any other mailto handler: an RFC 6068 URI, started through the handler's desktop entry.

#include "desktop/clients/clients.h"
#include "desktop/compose_arguments.h"
#include "language/translation.h"

namespace mailprep {
namespace {

Planned ComposeArguments(const ComposeRequest& request, const ComposeContext&,
                         std::vector<ComposeFile>&) {
  Arguments arguments;
  arguments.push_back(MailtoText(request, kQuotedStringNames, {}));
  return arguments;
}

}  // namespace

// Whose reader we do not know: names as quoted strings, attachments named in a box for the
// user to attach.
constinit const MailClient kOtherMailClient{
    // TRANSLATORS: stands where a mail client's name would, at the start of a sentence.
    .name = MarkedForTranslation("The mail client"),
    .programs = {},
    .flatpakIds = {},
    .launcher = Launcher::kThroughDesktop,
    .window = ClientWindow::kOwnWindow,
    .attachments = AttachmentFiles::kNamedInABox,
    .attachmentNames = AttachmentNames::kAnyBytes,
    .attachmentLineBreaks = NameLineBreaks::kCarried,
    .emptyFiles = EmptyFiles::kCarried,
    .names = kQuotedStringNames,
    .bcc = Bcc::kCarried,
    .subjectEncodedWords = SubjectEncodedWords::kKept,
    .laterFiles = LaterFiles::kNone,
    .instanceSocket = {},
    .entryOptions = {},
    .uriOptions = {},
    .refusesAlso = nullptr,
    .arguments = ComposeArguments,
};

}  // namespace mailprep
