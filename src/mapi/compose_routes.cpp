#include "mapi/compose_routes.h"

#include <algorithm>
#include <array>

#include "base/line_breaks.h"
#include "base/path_name.h"

namespace mailprep {
namespace {

using Arguments = std::vector<ArgumentText>;
// A route's arguments, or why it cannot take the request.
using Planned = std::variant<Arguments, Refusal>;

// The mailboxes of one role in the form `reader` keeps; a name it would misread is left out
// (PlanCompose tells the user).
std::vector<std::string> Mailboxes(const ComposeRequest& request, RecipientRole role,
                                   NameReader reader) {
  std::vector<std::string> mailboxes;
  for (const ComposeRecipient& recipient : request.recipients) {
    if (recipient.role != role) continue;
    bool kept = KeepsName(reader, recipient.name, recipient.address);
    mailboxes.push_back(MailboxFor(reader, kept ? recipient.name : "", recipient.address));
  }
  return mailboxes;
}

// The parts of a request a mailto leaves out: Sylpheed takes no Bcc, Claws Mail gets the body
// from a file.
struct LeftOut {
  bool bcc = false;
  bool body = false;
};

// Every line break as LF, as a text file the client reads wants it.
std::string LfLines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\r') {
      if (index + 1 < text.size() && text[index + 1] == '\n') ++index;
      lines += '\n';
    } else {
      lines += text[index];
    }
  }
  return lines;
}

std::vector<std::string> FileUrls(std::span<const std::string> paths) {
  std::vector<std::string> urls;
  for (const std::string& path : paths) urls.push_back(FileUrl(path));
  return urls;
}

Planned ThunderbirdArguments(const ComposeRequest& request, const ComposeContext&,
                             std::vector<ComposeFile>&) {
  // Quoted values are injectable (a quote before a comma ends them); percent-encoded ones are
  // decoded once, after the list has been split at its commas.
  static constexpr Encoding kValue = Percent("@/:");
  ArgumentText list;
  bool first = true;
  auto key = [&](std::string_view name) {
    list.Add((first ? "" : ",") + std::string(name) + "=");
    first = false;
  };
  auto addOwned = [&](std::string_view name, std::string value) {
    if (value.empty()) return;
    key(name);
    list.AddOwned(std::move(value), kValue);
  };
  auto addBorrowed = [&](std::string_view name, std::string_view value) {
    if (value.empty()) return;
    key(name);
    list.AddBorrowed(value, kValue);
  };
  addOwned("to", Join(Mailboxes(request, RecipientRole::kTo, NameReader::kThunderbird), ", "));
  addOwned("cc", Join(Mailboxes(request, RecipientRole::kCc, NameReader::kThunderbird), ", "));
  addOwned("bcc", Join(Mailboxes(request, RecipientRole::kBcc, NameReader::kThunderbird), ", "));
  addBorrowed("subject", request.subject);
  addBorrowed("body", request.body);
  key("format");
  list.Add("text");
  // The list is split at commas once decoded: the URLs keep theirs encoded.
  addOwned("attachment", Join(FileUrls(request.attachments), ","));
  Arguments arguments;
  arguments.emplace_back("-compose");
  arguments.push_back(std::move(list));
  return arguments;
}

// An RFC 6068 URI: the To addresses in its path (the only place Claws Mail takes them all),
// the other fields as name=value pairs, optionally with attach= pairs for the given URLs.
ArgumentText MailtoText(const ComposeRequest& request, NameReader reader,
                        std::vector<std::string> attachmentUrls, LeftOut leftOut = {}) {
  static constexpr Encoding kMailbox = Percent("@");
  ArgumentText uri("mailto:");
  auto addMailboxes = [&](RecipientRole role) {
    bool first = true;
    for (std::string& mailbox : Mailboxes(request, role, reader)) {
      if (!first) uri.Add(",");
      uri.AddOwned(std::move(mailbox), kMailbox);
      first = false;
    }
  };
  addMailboxes(RecipientRole::kTo);
  char separator = '?';
  auto field = [&](std::string_view name) {
    uri.Add(separator + std::string(name) + "=");
    separator = '&';
  };
  auto has = [&](RecipientRole role) {
    return std::any_of(
        request.recipients.begin(), request.recipients.end(),
        [role](const ComposeRecipient& recipient) { return recipient.role == role; });
  };
  if (has(RecipientRole::kCc)) {
    field("cc");
    addMailboxes(RecipientRole::kCc);
  }
  if (has(RecipientRole::kBcc) && !leftOut.bcc) {
    field("bcc");
    addMailboxes(RecipientRole::kBcc);
  }
  if (!request.subject.empty()) {
    field("subject");
    uri.AddBorrowed(request.subject, Percent(""));
  }
  if (!request.body.empty() && !leftOut.body) {
    field("body");
    uri.AddBorrowed(request.body, Percent("", LineBreaks::kCrLf));
  }
  for (std::string& url : attachmentUrls) {
    field("attach");
    uri.AddOwned(std::move(url), Percent("/:"));
  }
  return uri;
}

// The request line a running instance reads over its socket: "compose_attach ", the mailto
// without its "mailto:", the line break.
std::size_t SocketLineBytes(const ArgumentText& mailto) {
  return std::string_view("compose_attach ").size() + mailto.Size() -
         std::string_view("mailto:").size() + 1;
}

// Claws Mail and Sylpheed alike: --compose with the mailto, then --attach with the absolute
// paths, which it takes up to the next word that starts with '-'.
Arguments ComposeAndAttach(ArgumentText mailto, const std::vector<std::string>& attachments) {
  Arguments arguments;
  arguments.emplace_back("--compose");
  arguments.push_back(std::move(mailto));
  if (!attachments.empty()) {
    arguments.emplace_back("--attach");
    for (const std::string& path : attachments) arguments.emplace_back(path);
  }
  return arguments;
}

// Claws Mail: the body travels in a file it inserts (--insert), so that only the recipients and
// the subject go through the request line a running Claws Mail reads, cut at 8190 bytes. Claws
// Mail is never asked whether it runs (see client_sockets.h): the line must always fit.
Planned ClawsMailArguments(const ComposeRequest& request, const ComposeContext& context,
                           std::vector<ComposeFile>& files) {
  std::string bodyFile;
  if (!request.body.empty() && !context.fileFolder.empty()) {
    bodyFile = context.fileFolder + "/message.txt";
    files.push_back({bodyFile, LfLines(request.body)});
  }
  ArgumentText mailto =
      MailtoText(request, NameReader::kClawsMail, {}, LeftOut{false, !bodyFile.empty()});
  if (std::size_t line = SocketLineBytes(mailto); line > kClawsMailLineBytes) {
    return Refuse(MAPI_E_FAILURE, "Claws Mail takes at most " +
                                      std::to_string(kClawsMailLineBytes) +
                                      " bytes of recipients and subject from another program, "
                                      "and this message needs " +
                                      std::to_string(line));
  }
  Arguments arguments = ComposeAndAttach(std::move(mailto), request.attachments);
  if (!bodyFile.empty()) {
    arguments.emplace_back("--insert");
    arguments.emplace_back(bodyFile);
  }
  return arguments;
}

// Sylpheed: its Bcc recipients never reach here (it reads none). A running Sylpheed reads the
// whole mailto from a line cut at 8191 bytes.
Planned SylpheedArguments(const ComposeRequest& request, const ComposeContext& context,
                          std::vector<ComposeFile>&) {
  ArgumentText mailto = MailtoText(request, NameReader::kSylpheed, {}, LeftOut{true, false});
  if (std::size_t line = SocketLineBytes(mailto);
      context.sylpheed != RunningInstance::kNone && line > kSylpheedLineBytes) {
    return Refuse(MAPI_E_FAILURE, "The running Sylpheed takes at most " +
                                      std::to_string(kSylpheedLineBytes) +
                                      " bytes of recipients, subject and text from another "
                                      "program, and this message needs " +
                                      std::to_string(line));
  }
  return ComposeAndAttach(std::move(mailto), request.attachments);
}

// NeoMutt and Mutt: the draft file carries recipients with their names, subject and body; the
// attachments follow -a up to "--", so that no path is read as an option or an address.
Planned MuttArguments(const ComposeRequest& request, const ComposeContext& context,
                      std::vector<ComposeFile>& files) {
  if (context.fileFolder.empty()) {
    return Refuse(MAPI_E_FAILURE,
                  "There is no folder private to the user ($XDG_RUNTIME_DIR) for the draft file "
                  "the terminal mail client reads");
  }
  std::string draft = context.fileFolder + "/draft.eml";
  files.push_back({draft, MuttDraft(request)});
  Arguments arguments;
  arguments.emplace_back("-H");
  arguments.emplace_back(draft);
  if (!request.attachments.empty()) {
    arguments.emplace_back("-a");
    for (const std::string& path : request.attachments) arguments.emplace_back(path);
    arguments.emplace_back("--");
  }
  return arguments;
}

Planned EvolutionArguments(const ComposeRequest& request, const ComposeContext&,
                           std::vector<ComposeFile>&) {
  Arguments arguments;
  arguments.push_back(MailtoText(request, NameReader::kEvolution, FileUrls(request.attachments)));
  return arguments;
}

// KMail's mailto decodes %26 into a field separator, so its own options carry the fields: each
// in the --name=value form, the To addresses behind "--", where nothing is an option.
// --composer opens the compose window even for an empty message.
Planned KMailArguments(const ComposeRequest& request, const ComposeContext&,
                       std::vector<ComposeFile>&) {
  Arguments arguments;
  arguments.emplace_back("--composer");
  if (!request.subject.empty()) {
    arguments.push_back(ArgumentText("--subject=").AddBorrowed(request.subject, kAsIs));
  }
  // One option each: older KMail keeps only the last of repeated ones.
  auto addList = [&](std::string_view option, RecipientRole role) {
    std::vector<std::string> mailboxes = Mailboxes(request, role, NameReader::kQuotedString);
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
  for (std::string& mailbox : Mailboxes(request, RecipientRole::kTo, NameReader::kQuotedString)) {
    arguments.emplace_back(mailbox.starts_with('-') ? " " + mailbox : std::move(mailbox));
  }
  return arguments;
}

Planned MailtoArguments(const ComposeRequest& request, const ComposeContext&,
                        std::vector<ComposeFile>&) {
  Arguments arguments;
  arguments.push_back(MailtoText(request, NameReader::kQuotedString, {}));
  return arguments;
}

std::optional<Refusal> KMailRefusals(const ComposeRequest& request) {
  // KMail reads this subject as the tail of "-session" and then drops the To addresses.
  if (request.subject == "ession") {
    return Refuse(MAPI_E_FAILURE, "KMail cannot take the subject \"ession\"");
  }
  return std::nullopt;
}

enum class Launcher { kDirect, kThroughDesktop };   // our own argv, or the desktop entry
enum class Attachments { kCarried, kNamedInABox };  // kNamedInABox: the user attaches them
enum class AttachmentNames { kAnyBytes, kUtf8 };    // kUtf8: the client reads them as text
enum class NameLineBreaks { kCarried, kRefused };   // kRefused: the client splits at them
enum class Bcc { kCarried, kNamedInABox };          // kNamedInABox: the user adds them

struct RouteRow {
  ComposeRoute route;
  std::string_view client;  // its name in the boxes
  std::span<const std::string_view> programs;
  Launcher launcher;
  Attachments attachments;
  AttachmentNames attachmentNames;
  NameLineBreaks attachmentLineBreaks;
  NameReader names;  // how the client reads display names
  Bcc bcc;
  std::optional<Refusal> (*refusesAlso)(const ComposeRequest&);  // may be null
  // kThroughDesktop: the URI alone. Files it adds are written before the launch.
  Planned (*arguments)(const ComposeRequest&, const ComposeContext&, std::vector<ComposeFile>&);
};

constexpr std::string_view kThunderbirdPrograms[] = {
    "thunderbird", "thunderbird-bin", "thunderbird-esr", "icedove", "betterbird", "betterbird-bin",
};
constexpr std::string_view kClawsMailPrograms[] = {"claws-mail"};
constexpr std::string_view kEvolutionPrograms[] = {"evolution"};
constexpr std::string_view kKMailPrograms[] = {"kmail"};
constexpr std::string_view kSylpheedPrograms[] = {"sylpheed"};
constexpr std::string_view kMuttPrograms[] = {"neomutt", "mutt"};

// The last row takes every other program.
constexpr RouteRow kRoutes[] = {
    // Thunderbird cannot attach a file whose name is not UTF-8, nor save the draft then; the
    // other clients attach it under a garbled name or none.
    {ComposeRoute::kThunderbird, "Thunderbird", kThunderbirdPrograms, Launcher::kDirect,
     Attachments::kCarried, AttachmentNames::kUtf8, NameLineBreaks::kCarried,
     NameReader::kThunderbird, Bcc::kCarried, nullptr, ThunderbirdArguments},
    // A running Claws Mail gets the attachments one per line over its socket.
    {ComposeRoute::kClawsMail, "Claws Mail", kClawsMailPrograms, Launcher::kDirect,
     Attachments::kCarried, AttachmentNames::kUtf8, NameLineBreaks::kRefused,
     NameReader::kClawsMail, Bcc::kCarried, nullptr, ClawsMailArguments},
    {ComposeRoute::kEvolution, "Evolution", kEvolutionPrograms, Launcher::kDirect,
     Attachments::kCarried, AttachmentNames::kUtf8, NameLineBreaks::kCarried,
     NameReader::kEvolution, Bcc::kCarried, nullptr, EvolutionArguments},
    {ComposeRoute::kKMail, "KMail", kKMailPrograms, Launcher::kDirect, Attachments::kCarried,
     AttachmentNames::kUtf8, NameLineBreaks::kCarried, NameReader::kQuotedString, Bcc::kCarried,
     KMailRefusals, KMailArguments},
    // Like Claws Mail, a running Sylpheed gets the attachments one per line.
    {ComposeRoute::kSylpheed, "Sylpheed", kSylpheedPrograms, Launcher::kDirect,
     Attachments::kCarried, AttachmentNames::kUtf8, NameLineBreaks::kRefused, NameReader::kSylpheed,
     Bcc::kNamedInABox, nullptr, SylpheedArguments},
    // Started in a terminal (see terminal_client.h); the paths are words of their own.
    {ComposeRoute::kMutt, "NeoMutt", kMuttPrograms, Launcher::kDirect, Attachments::kCarried,
     AttachmentNames::kUtf8, NameLineBreaks::kCarried, NameReader::kEncodedHeader, Bcc::kCarried,
     nullptr, MuttArguments},
    {ComposeRoute::kMailtoUri,
     "The mail client",
     {},
     Launcher::kThroughDesktop,
     Attachments::kNamedInABox,
     AttachmentNames::kAnyBytes,
     NameLineBreaks::kCarried,
     NameReader::kQuotedString,
     Bcc::kCarried,
     nullptr,
     MailtoArguments},
};

const RouteRow& RowFor(ComposeRoute route) {
  for (const RouteRow& row : kRoutes) {
    if (row.route == route) return row;
  }
  return kRoutes[std::size(kRoutes) - 1];
}

std::optional<Refusal> RouteRefusal(const RouteRow& row, const ComposeRequest& request) {
  if (row.attachments == Attachments::kCarried) {
    for (const std::string& path : request.attachments) {
      if (row.attachmentLineBreaks == NameLineBreaks::kRefused &&
          path.find_first_of("\r\n") != std::string::npos) {
        return Refuse(MAPI_E_ATTACHMENT_NOT_FOUND,
                      std::string(row.client) + " cannot take the attachment \"" +
                          LineBreaksAsBlanks(path) + "\": its name holds a line break");
      }
      if (row.attachmentNames == AttachmentNames::kUtf8 && !IsUtf8(path)) {
        return Refuse(MAPI_E_ATTACHMENT_NOT_FOUND,
                      std::string(row.client) + " cannot take the attachment \"" + Printable(path) +
                          "\": its name is not UTF-8 text");
      }
    }
  }
  if (row.refusesAlso != nullptr) return row.refusesAlso(request);
  return std::nullopt;
}

Refusal TooLong(std::size_t bytes) {
  return Refuse(MAPI_E_FAILURE,
                "The message is too long to be handed to the mail client: it would take " +
                    std::to_string(bytes) +
                    " bytes in one command-line argument, and Linux takes at most " +
                    std::to_string(kMaxArgumentBytes));
}

}  // namespace

ComposeRoute RouteForProgram(std::string_view programName) {
  for (const RouteRow& row : kRoutes) {
    if (std::find(row.programs.begin(), row.programs.end(), programName) != row.programs.end()) {
      return row.route;
    }
  }
  return ComposeRoute::kMailtoUri;
}

std::string_view ClientName(ComposeRoute route) { return RowFor(route).client; }

HandlerCommand ReadHandlerCommand(std::span<const std::string> commandWords) {
  if (commandWords.empty()) return {ComposeRoute::kMailtoUri, {}, {}};
  std::size_t program = 0;
  std::vector<std::string> environment;
  if (LastPathComponent(commandWords[0]) == "env") {
    program = 1;
    while (program < commandWords.size() && commandWords[program].find('=') != std::string::npos &&
           !commandWords[program].starts_with('-')) {
      environment.push_back(commandWords[program++]);
    }
    if (program == commandWords.size() || commandWords[program].starts_with('-')) {
      return {ComposeRoute::kMailtoUri, commandWords[0], {}};
    }
  }
  return {RouteForProgram(LastPathComponent(commandWords[program])), commandWords[program],
          std::move(environment)};
}

NameReader NameReaderFor(ComposeRoute route) { return RowFor(route).names; }

std::variant<ComposeLaunch, Refusal> PlanCompose(const ComposeRequest& request,
                                                 const HandlerCommand& handler,
                                                 const ComposeContext& context) {
  const RouteRow& row = RowFor(handler.route);
  if (auto refusal = RouteRefusal(row, request)) return std::move(*refusal);
  ComposeLaunch launch{row.route, {}, {}, {}, {}, {}, {}};
  for (const ComposeRecipient& recipient : request.recipients) {
    if (recipient.role == RecipientRole::kBcc && row.bcc == Bcc::kNamedInABox) {
      launch.recipientsNotCarried.push_back(recipient);
    } else if (!KeepsName(row.names, recipient.name, recipient.address)) {
      // The route writes it by its address alone.
      launch.namesNotCarried.push_back(recipient);
    }
  }
  Planned planned = row.arguments(request, context, launch.files);
  if (auto* refusal = std::get_if<Refusal>(&planned)) return std::move(*refusal);
  const Arguments& arguments = std::get<Arguments>(planned);
  // Sized before they are written: a value too long costs no encoded copy of it.
  for (const ArgumentText& argument : arguments) {
    if (std::size_t size = argument.Size(); size > kMaxArgumentBytes) return TooLong(size);
  }
  if (row.launcher == Launcher::kThroughDesktop) {
    launch.uri = arguments.front().Write();
  } else {
    launch.argv.push_back(handler.program);
    for (const ArgumentText& argument : arguments) launch.argv.push_back(argument.Write());
  }
  if (row.attachments == Attachments::kNamedInABox) launch.notCarried = request.attachments;
  return launch;
}

std::optional<Refusal> CheckArgumentLengths(std::span<const std::string> argv) {
  for (const std::string& argument : argv) {
    if (argument.size() > kMaxArgumentBytes) return TooLong(argument.size());
  }
  return std::nullopt;
}

std::string MailtoUri(const ComposeRequest& request) {
  return MailtoText(request, NameReader::kQuotedString, {}).Write();
}

std::string MuttDraft(const ComposeRequest& request) {
  std::string draft;
  auto addList = [&](std::string_view header, RecipientRole role) {
    std::vector<std::string> mailboxes = Mailboxes(request, role, NameReader::kEncodedHeader);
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
  draft += LfLines(request.body);
  return draft;
}

std::string NotStartedText(std::string_view program, std::string_view reason) {
  std::string text = "The mail client could not be started (";
  text.append(program).append(": ").append(reason).append(")");
  return Refuse(0, std::move(text)).text;
}

std::string NotCarriedText(std::span<const std::string> paths) {
  std::string text =
      "The mail client will open without these attachments, which it cannot take from "
      "mailprep; please attach them by hand:";
  for (const std::string& path : paths) text.append("\n").append(LineBreaksAsBlanks(path));
  return text;
}

std::string NotCarriedText(const ComposeLaunch& launch) {
  std::string text;
  auto paragraph = [&text](std::string_view lead) {
    if (!text.empty()) text += "\n\n";
    text += lead;
  };
  auto mailbox = [](const ComposeRecipient& recipient) {
    std::string line = recipient.role == RecipientRole::kTo   ? "To: "
                       : recipient.role == RecipientRole::kCc ? "Cc: "
                                                              : "Bcc: ";
    if (!recipient.name.empty()) line.append("\"").append(recipient.name).append("\" ");
    return line.append("<").append(recipient.address).append(">");
  };
  if (!launch.recipientsNotCarried.empty()) {
    paragraph(
        "The mail client will open without these recipients, which it cannot take from "
        "mailprep; please add them by hand:");
    for (const ComposeRecipient& recipient : launch.recipientsNotCarried) {
      text.append("\n").append(mailbox(recipient));
    }
  }
  if (!launch.namesNotCarried.empty()) {
    paragraph(
        "The mail client cannot show these names as they are written, so these recipients "
        "are handed over by their addresses alone:");
    for (const ComposeRecipient& recipient : launch.namesNotCarried) {
      text.append("\n").append(mailbox(recipient));
    }
  }
  if (!launch.notCarried.empty()) paragraph(NotCarriedText(launch.notCarried));
  return text;
}

std::string FileNotWrittenText(std::string_view reason) {
  std::string text = "The file the mail client reads could not be written (";
  text.append(reason).append(")");
  return Refuse(0, std::move(text)).text;
}

std::string NoTerminalText(std::string_view program) {
  std::string text(program);
  text +=
      " runs in a terminal, and there is neither a display nor a terminal on standard input to "
      "run it in";
  return Refuse(0, std::move(text)).text;
}

}  // namespace mailprep
