#include "mapi/compose_routes.h"

#include <algorithm>
#include <array>

namespace mailprep {
namespace {

using Arguments = std::vector<ArgumentText>;

// Claws Mail splits an address list at every comma outside double quotes and knows no escaped
// quote inside them, so a quote in a name is written as an apostrophe for it.
enum class NameQuoting { kRfc5322, kNoQuoteInside };

// `"Name" <address>`, or the address alone when there is no name.
std::string Mailbox(const ComposeRecipient& recipient, NameQuoting quoting) {
  if (recipient.name.empty()) return recipient.address;
  std::string mailbox = "\"";
  for (char character : recipient.name) {
    if (character == '"' && quoting == NameQuoting::kNoQuoteInside) {
      mailbox += '\'';
    } else {
      if (character == '"' || character == '\\') mailbox += '\\';
      mailbox += character;
    }
  }
  mailbox.append("\" <").append(recipient.address).append(">");
  return mailbox;
}

std::vector<std::string> Mailboxes(const ComposeRequest& request, RecipientRole role,
                                   NameQuoting quoting) {
  std::vector<std::string> mailboxes;
  for (const ComposeRecipient& recipient : request.recipients) {
    if (recipient.role == role) mailboxes.push_back(Mailbox(recipient, quoting));
  }
  return mailboxes;
}

std::vector<std::string> FileUrls(std::span<const std::string> paths) {
  std::vector<std::string> urls;
  for (const std::string& path : paths) urls.push_back(FileUrl(path));
  return urls;
}

std::string_view LastComponent(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Arguments ThunderbirdArguments(const ComposeRequest& request) {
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
  addOwned("to", Join(Mailboxes(request, RecipientRole::kTo, NameQuoting::kRfc5322), ", "));
  addOwned("cc", Join(Mailboxes(request, RecipientRole::kCc, NameQuoting::kRfc5322), ", "));
  addOwned("bcc", Join(Mailboxes(request, RecipientRole::kBcc, NameQuoting::kRfc5322), ", "));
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
ArgumentText MailtoText(const ComposeRequest& request, NameQuoting quoting,
                        std::vector<std::string> attachmentUrls) {
  static constexpr Encoding kMailbox = Percent("@");
  ArgumentText uri("mailto:");
  auto addMailboxes = [&](RecipientRole role) {
    bool first = true;
    for (std::string& mailbox : Mailboxes(request, role, quoting)) {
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
  if (has(RecipientRole::kBcc)) {
    field("bcc");
    addMailboxes(RecipientRole::kBcc);
  }
  if (!request.subject.empty()) {
    field("subject");
    uri.AddBorrowed(request.subject, Percent(""));
  }
  if (!request.body.empty()) {
    field("body");
    uri.AddBorrowed(request.body, Percent("", LineBreaks::kCrLf));
  }
  for (std::string& url : attachmentUrls) {
    field("attach");
    uri.AddOwned(std::move(url), Percent("/:"));
  }
  return uri;
}

Arguments ClawsMailArguments(const ComposeRequest& request) {
  Arguments arguments;
  arguments.emplace_back("--compose");
  arguments.push_back(MailtoText(request, NameQuoting::kNoQuoteInside, {}));
  if (!request.attachments.empty()) {
    // Absolute paths: --attach takes words up to the next one that starts with '-'.
    arguments.emplace_back("--attach");
    for (const std::string& path : request.attachments) arguments.emplace_back(path);
  }
  return arguments;
}

Arguments EvolutionArguments(const ComposeRequest& request) {
  Arguments arguments;
  arguments.push_back(MailtoText(request, NameQuoting::kRfc5322, FileUrls(request.attachments)));
  return arguments;
}

// KMail's mailto decodes %26 into a field separator, so its own options carry the fields: each
// in the --name=value form, the To addresses behind "--", where nothing is an option.
// --composer opens the compose window even for an empty message.
Arguments KMailArguments(const ComposeRequest& request) {
  Arguments arguments;
  arguments.emplace_back("--composer");
  if (!request.subject.empty()) {
    arguments.push_back(ArgumentText("--subject=").AddBorrowed(request.subject, kAsIs));
  }
  // One option each: older KMail keeps only the last of repeated ones.
  auto addList = [&](std::string_view option, RecipientRole role) {
    std::vector<std::string> mailboxes = Mailboxes(request, role, NameQuoting::kRfc5322);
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
  for (std::string& mailbox : Mailboxes(request, RecipientRole::kTo, NameQuoting::kRfc5322)) {
    arguments.emplace_back(mailbox.starts_with('-') ? " " + mailbox : std::move(mailbox));
  }
  return arguments;
}

Arguments MailtoArguments(const ComposeRequest& request) {
  Arguments arguments;
  arguments.push_back(MailtoText(request, NameQuoting::kRfc5322, {}));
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

struct RouteRow {
  ComposeRoute route;
  std::string_view client;  // its name in the boxes
  std::span<const std::string_view> programs;
  Launcher launcher;
  Attachments attachments;
  AttachmentNames attachmentNames;
  NameLineBreaks attachmentLineBreaks;
  std::optional<Refusal> (*refusesAlso)(const ComposeRequest&);  // may be null
  Arguments (*arguments)(const ComposeRequest&);                 // kThroughDesktop: the URI alone
};

constexpr std::string_view kThunderbirdPrograms[] = {
    "thunderbird", "thunderbird-bin", "thunderbird-esr", "icedove", "betterbird", "betterbird-bin",
};
constexpr std::string_view kClawsMailPrograms[] = {"claws-mail"};
constexpr std::string_view kEvolutionPrograms[] = {"evolution"};
constexpr std::string_view kKMailPrograms[] = {"kmail"};

// The last row takes every other program.
constexpr RouteRow kRoutes[] = {
    // Thunderbird cannot attach a file whose name is not UTF-8, nor save the draft then.
    {ComposeRoute::kThunderbird, "Thunderbird", kThunderbirdPrograms, Launcher::kDirect,
     Attachments::kCarried, AttachmentNames::kUtf8, NameLineBreaks::kCarried, nullptr,
     ThunderbirdArguments},
    // A running Claws Mail gets the attachments one per line over its socket.
    {ComposeRoute::kClawsMail, "Claws Mail", kClawsMailPrograms, Launcher::kDirect,
     Attachments::kCarried, AttachmentNames::kAnyBytes, NameLineBreaks::kRefused, nullptr,
     ClawsMailArguments},
    {ComposeRoute::kEvolution, "Evolution", kEvolutionPrograms, Launcher::kDirect,
     Attachments::kCarried, AttachmentNames::kAnyBytes, NameLineBreaks::kCarried, nullptr,
     EvolutionArguments},
    {ComposeRoute::kKMail, "KMail", kKMailPrograms, Launcher::kDirect, Attachments::kCarried,
     AttachmentNames::kUtf8, NameLineBreaks::kCarried, KMailRefusals, KMailArguments},
    {ComposeRoute::kMailtoUri,
     "The mail client",
     {},
     Launcher::kThroughDesktop,
     Attachments::kNamedInABox,
     AttachmentNames::kAnyBytes,
     NameLineBreaks::kCarried,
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
                          SingleLine(path) + "\": its name holds a line break");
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
  if (LastComponent(commandWords[0]) == "env") {
    program = 1;
    while (program < commandWords.size() && commandWords[program].find('=') != std::string::npos &&
           !commandWords[program].starts_with('-')) {
      environment.push_back(commandWords[program++]);
    }
    if (program == commandWords.size() || commandWords[program].starts_with('-')) {
      return {ComposeRoute::kMailtoUri, commandWords[0], {}};
    }
  }
  return {RouteForProgram(LastComponent(commandWords[program])), commandWords[program],
          std::move(environment)};
}

std::variant<ComposeLaunch, Refusal> PlanCompose(const ComposeRequest& request,
                                                 const HandlerCommand& handler) {
  const RouteRow& row = RowFor(handler.route);
  if (auto refusal = RouteRefusal(row, request)) return std::move(*refusal);
  Arguments arguments = row.arguments(request);
  // Sized before they are written: a value too long costs no encoded copy of it.
  for (const ArgumentText& argument : arguments) {
    if (std::size_t size = argument.Size(); size > kMaxArgumentBytes) return TooLong(size);
  }
  ComposeLaunch launch{row.route, {}, {}, {}};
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
  return MailtoText(request, NameQuoting::kRfc5322, {}).Write();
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
  for (const std::string& path : paths) text.append("\n").append(SingleLine(path));
  return text;
}

}  // namespace mailprep
