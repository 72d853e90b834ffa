// Geary: one mailto URI whose attach= values are paths.

#include <algorithm>

#include "desktop/clients/clients.h"
#include "desktop/compose_arguments.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr std::string_view kPrograms[] = {"geary"};
constexpr std::string_view kFlatpakIds[] = {"org.gnome.Geary"};

// Its composer's address entries are parsed by GMime (quoted strings, encoded words in a name
// decoded), and parsed once more from the text they show when the draft is made: a name's
// double quotes are lost there (seen in its saved drafts), as they are in Balsa, where a
// backslash loses the whole recipient.
constexpr const NameReader& kNames = kPlainQuotedNames;

// An attach= value is decoded once and read as a command-line argument: a path stays a path,
// a file URL would be decoded a second time. A running Geary gets the URI over D-Bus.
Planned ComposeArguments(const ComposeRequest& request, const ComposeContext&,
                         std::vector<ComposeFile>&) {
  Arguments arguments;
  arguments.push_back(MailtoText(request, kNames, request.attachments));
  return arguments;
}

// It keeps the attach= values in a set: a file named twice would be attached once.
std::optional<Refusal> RefusesAlso(const ComposeRequest& request) {
  const std::vector<std::string>& paths = request.attachments;
  for (auto path = paths.begin(); path != paths.end(); ++path) {
    if (std::find(paths.begin(), path, *path) != path) {
      return Refuse(
          MAPI_E_ATTACHMENT_NOT_FOUND,
          Filled(Translated("Geary cannot take the attachment \"%1\" twice"), {Printable(*path)}));
    }
  }
  return std::nullopt;
}

}  // namespace

// A file of no bytes it refuses with a box of its own, and the mail opens without it.
constinit const MailClient kGeary{
    .name = "Geary",
    .programs = kPrograms,
    .flatpakIds = kFlatpakIds,
    .launcher = Launcher::kDirect,
    .window = ClientWindow::kOwnWindow,
    .attachments = AttachmentFiles::kCarried,
    .attachmentNames = AttachmentNames::kUtf8,
    .attachmentLineBreaks = NameLineBreaks::kCarried,
    .emptyFiles = EmptyFiles::kRefused,
    .names = kNames,
    .bcc = Bcc::kCarried,
    .subjectEncodedWords = SubjectEncodedWords::kShownDecoded,
    .laterFiles = LaterFiles::kNone,
    .instanceSocket = {},
    .entryOptions = {},
    .uriOptions = {},
    .refusesAlso = RefusesAlso,
    .arguments = ComposeArguments,
};

}  // namespace mailprep
