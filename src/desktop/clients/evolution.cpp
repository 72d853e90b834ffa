// Evolution: a mailto URI that carries the attachments.

#include "desktop/clients/clients.h"
#include "desktop/compose_arguments.h"

namespace mailprep {
namespace {

constexpr std::string_view kPrograms[] = {"evolution"};
constexpr std::string_view kFlatpakIds[] = {"org.gnome.Evolution"};
constexpr EntryOption kEntryOptions[] = {{"--offline", 0}, {"--online", 0}, {"--force-online", 0}};

// Its mailto's address lists are read by Camel as quoted strings with escapes, and encoded
// words in a name are decoded, quoted or not, and decoded again when the composer reads its
// own fields (seen in its saved drafts).
constexpr const NameReader& kNames = kDecodedQuotedStringNames;

Planned ComposeArguments(const ComposeRequest& request, const ComposeContext&,
                         std::vector<ComposeFile>&) {
  Arguments arguments;
  arguments.push_back(MailtoText(request, kNames, FileUrls(request.attachments)));
  return arguments;
}

}  // namespace

constinit const MailClient kEvolution{
    .name = "Evolution",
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
    .refusesAlso = nullptr,
    .arguments = ComposeArguments,
};

}  // namespace mailprep
