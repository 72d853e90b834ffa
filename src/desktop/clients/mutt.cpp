// NeoMutt and Mutt, in a terminal: -H <draft file> -a <paths> --.

#include "base/line_breaks.h"
#include "desktop/clients/clients.h"
#include "desktop/compose_arguments.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr std::string_view kPrograms[] = {"neomutt", "mutt"};
constexpr EntryOption kEntryOptions[] = {{"-F", 1}, {"-n", 0}};

// The draft file (-H): headers with encoded words, a blank line, the body.
std::string MuttDraft(const ComposeRequest& request) {
  std::string draft;
  auto addList = [&](std::string_view header, RecipientRole role) {
    std::vector<std::string> mailboxes = Mailboxes(request, role, kEncodedHeaderNames);
    if (!mailboxes.empty()) {
      draft.append(header).append(": ").append(Join(mailboxes, ",\n ")) += '\n';
    }
  };
  addList("To", RecipientRole::kTo);
  addList("Cc", RecipientRole::kCc);
  addList("Bcc", RecipientRole::kBcc);
  // Encoded words: a subject is never read as anything but its text.
  if (!request.subject.empty()) {
    draft.append("Subject: ").append(EncodedWords(request.subject, "\n ")) += '\n';
  }
  draft +=
      "MIME-Version: 1.0\n"
      "Content-Type: text/plain; charset=utf-8\n"
      "Content-Transfer-Encoding: 8bit\n"
      "\n";
  AppendWithLineBreaks(draft, request.body, "\n");
  return draft;
}

// The draft file carries recipients with their names, subject and body; the attachments follow
// -a up to "--", so that no path is read as an option or an address.
Planned ComposeArguments(const ComposeRequest& request, const ComposeContext& context,
                         std::vector<ComposeFile>& files) {
  if (context.fileFolder.empty()) {
    if (context.fileFolderError.empty()) {
      return Refuse(MAPI_E_FAILURE,
                    Translated("There is no folder private to the user ($XDG_RUNTIME_DIR) for "
                               "the draft file the terminal mail client reads"));
    }
    // The same sentence, and why.
    return Refuse(MAPI_E_FAILURE,
                  Filled(Translated("There is no folder private to the user ($XDG_RUNTIME_DIR) "
                                    "for the draft file the terminal mail client reads (%1)"),
                         {context.fileFolderError}));
  }
  std::string draft = context.fileFolder + "/draft.eml";
  files.push_back({draft, MuttDraft(request)});
  Arguments arguments;
  arguments.emplace_back("-H");
  arguments.emplace_back(context.ClientPath(draft));
  if (!request.attachments.empty()) {
    arguments.emplace_back("-a");
    for (const std::string& path : request.attachments) arguments.emplace_back(path);
    arguments.emplace_back("--");
  }
  return arguments;
}

}  // namespace

// Started in the desktop's terminal, or without a display in the foreground on ours; the paths
// are words of their own.
constinit const MailClient kMutt{
    .name = "NeoMutt",
    .programs = kPrograms,
    .flatpakIds = {},
    .launcher = Launcher::kDirect,
    .window = ClientWindow::kTerminal,
    .attachments = AttachmentFiles::kCarried,
    .attachmentNames = AttachmentNames::kUtf8,
    .attachmentLineBreaks = NameLineBreaks::kCarried,
    .emptyFiles = EmptyFiles::kCarried,
    .names = kEncodedHeaderNames,
    .bcc = Bcc::kCarried,
    .subjectEncodedWords = SubjectEncodedWords::kKept,
    .laterFiles = LaterFiles::kWritten,
    .instanceSocket = {},
    .entryOptions = kEntryOptions,
    .uriOptions = {},
    .refusesAlso = nullptr,
    .arguments = ComposeArguments,
};

}  // namespace mailprep
