#include "mapi/compose_routes.h"

#include <algorithm>
#include <array>

namespace mailprep {
namespace {

constexpr std::string_view kAddressType = "SMTP:";
constexpr std::string_view kNothingHandedOver = "; nothing was handed to the mail client.";

constexpr std::array<std::string_view, 6> kThunderbirdPrograms = {
    "thunderbird", "thunderbird-bin", "thunderbird-esr", "icedove", "betterbird", "betterbird-bin",
};

// Characters that split, group or quote addresses in one client or another: an address holding
// one of them could turn into several recipients, or swallow the next one.
constexpr std::string_view kAddressStructure = ",;:<>\"()\\";

bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values past
// U+10FFFF.
bool IsUtf8(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length;
    char32_t value;
    if (lead < 0x80) {
      ++index;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - index < length) return false;
    for (std::size_t next = 1; next < length; ++next) {
      auto byte = static_cast<unsigned char>(text[index + next]);
      if ((byte & 0xC0) != 0x80) return false;
      value = (value << 6) | (byte & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    index += length;
  }
  return true;
}

// Without the blanks around it: mail clients drop them from a name and from an address.
std::string_view TrimBlanks(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A name is a phrase: a run of blanks in it reads as one blank (Thunderbird shows one).
std::string CollapseBlanks(std::string_view text) {
  std::string collapsed;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t';
    if (blank && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed += blank ? ' ' : c;
  }
  return collapsed;
}

// CR LF, a lone CR and a lone LF each become one blank.
std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') ++index;
    line += text[index] == '\r' || text[index] == '\n' ? ' ' : text[index];
  }
  return line;
}

// Every line break as CR LF, as a mailto body wants it.
std::string CrLfLines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\r' || text[index] == '\n') {
      if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') ++index;
      lines += "\r\n";
    } else {
      lines += text[index];
    }
  }
  return lines;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Percent-encodes every byte but the unreserved characters of RFC 3986 and `alsoKept`.
std::string PercentEncode(std::string_view text, std::string_view alsoKept) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char character : text) {
    auto byte = static_cast<unsigned char>(character);
    if (IsUnreserved(byte) || alsoKept.find(character) != std::string_view::npos) {
      encoded += character;
    } else {
      encoded += '%';
      encoded += kHexDigits[byte >> 4];
      encoded += kHexDigits[byte & 0x0F];
    }
  }
  return encoded;
}

std::string Join(std::span<const std::string> parts, std::string_view separator) {
  std::string joined;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) joined += separator;
    joined += parts[index];
  }
  return joined;
}

std::string_view LastComponent(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> Mailboxes(const ComposeRequest& request, RecipientRole role,
                                   NameReader reader) {
  std::vector<std::string> mailboxes;
  for (const ComposeRecipient& recipient : request.recipients) {
    if (recipient.role == role) {
      mailboxes.push_back(MailboxFor(reader, recipient.name, recipient.address));
    }
  }
  return mailboxes;
}

std::vector<std::string> FileUrls(std::span<const std::string> paths) {
  std::vector<std::string> urls;
  for (const std::string& path : paths) urls.push_back(FileUrl(path));
  return urls;
}

std::string JoinPath(std::string_view directory, std::string_view relative) {
  while (relative.starts_with("./")) {
    relative.remove_prefix(2);
    while (relative.starts_with('/')) relative.remove_prefix(1);
  }
  std::string path(directory);
  if (!path.ends_with('/')) path += '/';
  path += relative;
  return path;
}

Refusal Refuse(ULONG code, std::string text) {
  text += kNothingHandedOver;
  return Refusal{code, std::move(text)};
}

std::variant<ComposeRecipient, Refusal> MakeRecipient(const MapiRecipDesc& record, ULONG position) {
  ComposeRecipient recipient{};
  switch (record.ulRecipClass) {
    case MAPI_TO:
      recipient.role = RecipientRole::kTo;
      break;
    case MAPI_CC:
      recipient.role = RecipientRole::kCc;
      break;
    case MAPI_BCC:
      recipient.role = RecipientRole::kBcc;
      break;
    default:
      return Refuse(MAPI_E_BAD_RECIPTYPE,
                    "Recipient " + std::to_string(position) + " has the class " +
                        std::to_string(record.ulRecipClass) + ", which is neither To, Cc nor Bcc");
  }
  std::string_view name = record.lpszName != nullptr ? record.lpszName : "";
  std::string_view address = record.lpszAddress != nullptr ? record.lpszAddress : "";
  if (address.size() >= kAddressType.size() &&
      EqualsIgnoringAsciiCase(address.substr(0, kAddressType.size()), kAddressType)) {
    address.remove_prefix(kAddressType.size());
  }
  address = TrimBlanks(address);
  // Simple MAPI resolves a recipient given by name alone; the name is all we can go by.
  if (address.empty()) address = TrimBlanks(name);
  if (!IsUtf8(name) || !IsUtf8(address)) {
    return Refuse(MAPI_E_INVALID_RECIPS,
                  "Recipient " + std::to_string(position) + " is not written in UTF-8");
  }
  if (address.empty()) {
    return Refuse(MAPI_E_INVALID_RECIPS,
                  "Recipient " + std::to_string(position) + " has neither an address nor a name");
  }
  // Blanks inside would make two words of it; an encoded word is decoded into anything.
  bool structured = std::any_of(address.begin(), address.end(),
                                [](char c) {
                                  return IsControl(static_cast<unsigned char>(c)) || c == ' ' ||
                                         kAddressStructure.find(c) != std::string_view::npos;
                                }) ||
                    address.find("=?") != std::string_view::npos;
  if (structured) {
    return Refuse(MAPI_E_INVALID_RECIPS,
                  "The address \"" + OneLine(address) + "\" is not one single mail address");
  }
  recipient.address = address;
  recipient.name = CollapseBlanks(TrimBlanks(OneLine(name)));
  if (recipient.name == recipient.address) recipient.name.clear();
  return recipient;
}

std::vector<std::string> ThunderbirdArguments(const ComposeRequest& request) {
  // Quoted values are injectable (a quote before a comma ends them); percent-encoded ones are
  // decoded once, after the list has been split at its commas.
  static constexpr std::string_view kKeptInValues = "@/:";
  std::vector<std::string> fields;
  auto add = [&fields](std::string_view key, const std::string& value) {
    if (value.empty()) return;
    fields.push_back(std::string(key) + "=" + PercentEncode(value, kKeptInValues));
  };
  add("to", Join(Mailboxes(request, RecipientRole::kTo, NameReader::kThunderbird), ", "));
  add("cc", Join(Mailboxes(request, RecipientRole::kCc, NameReader::kThunderbird), ", "));
  add("bcc", Join(Mailboxes(request, RecipientRole::kBcc, NameReader::kThunderbird), ", "));
  add("subject", request.subject);
  add("body", request.body);
  fields.push_back("format=text");
  // The list is split at commas once decoded: the URLs keep theirs encoded.
  add("attachment", Join(FileUrls(request.attachments), ","));
  return {"-compose", Join(fields, ",")};
}

// An RFC 6068 URI: the To addresses in its path (the only place Claws Mail takes them all),
// the other fields as name=value pairs, optionally with attach= pairs for the given URLs.
std::string BuildMailto(const ComposeRequest& request, NameReader reader,
                        std::span<const std::string> attachmentUrls) {
  auto encodedMailboxes = [&](RecipientRole role) {
    std::vector<std::string> encoded;
    for (const std::string& mailbox : Mailboxes(request, role, reader)) {
      encoded.push_back(PercentEncode(mailbox, "@"));
    }
    return Join(encoded, ",");
  };
  std::string uri = "mailto:" + encodedMailboxes(RecipientRole::kTo);
  std::vector<std::string> fields;
  if (std::string cc = encodedMailboxes(RecipientRole::kCc); !cc.empty()) {
    fields.push_back("cc=" + cc);
  }
  if (std::string bcc = encodedMailboxes(RecipientRole::kBcc); !bcc.empty()) {
    fields.push_back("bcc=" + bcc);
  }
  if (!request.subject.empty()) fields.push_back("subject=" + PercentEncode(request.subject, ""));
  if (!request.body.empty()) fields.push_back("body=" + PercentEncode(CrLfLines(request.body), ""));
  for (const std::string& url : attachmentUrls) {
    fields.push_back("attach=" + PercentEncode(url, "/:"));
  }
  if (!fields.empty()) uri += "?" + Join(fields, "&");
  return uri;
}

// Every line break as LF, as a text file the client inserts wants it.
std::string LfLines(std::string_view text) {
  std::string lines = CrLfLines(text);
  std::erase(lines, '\r');
  return lines;
}

// The request line a running instance reads over its socket, "mailto:" left out.
std::size_t SocketLineBytes(std::string_view mailto) {
  return std::string_view("compose_attach ").size() + mailto.size() -
         std::string_view("mailto:").size() + 1;
}

// Claws Mail: the body travels in a file it inserts (--insert), so that only the recipients and
// the subject go through the request line a running Claws Mail reads, cut at 8190 bytes.
std::variant<std::vector<std::string>, Refusal> ClawsMailArguments(
    const ComposeRequest& request, const ComposeContext& context, std::vector<ComposeFile>& files) {
  ComposeRequest headers = request;
  std::string bodyFile;
  if (!request.body.empty() && !context.fileFolder.empty()) {
    headers.body.clear();
    bodyFile = context.fileFolder + "/message.txt";
    files.push_back({bodyFile, LfLines(request.body)});
  }
  std::string mailto = BuildMailto(headers, NameReader::kClawsMail, {});
  if (SocketLineBytes(mailto) > kClawsMailLineBytes) {
    return Refuse(MAPI_E_FAILURE,
                  "Claws Mail takes at most " + std::to_string(kClawsMailLineBytes) +
                      " bytes of recipients and subject from another program, and this message "
                      "needs " +
                      std::to_string(SocketLineBytes(mailto)));
  }
  std::vector<std::string> arguments = {"--compose", mailto};
  if (!request.attachments.empty()) {
    // Absolute paths: --attach takes words up to the next one that starts with '-'.
    arguments.push_back("--attach");
    arguments.insert(arguments.end(), request.attachments.begin(), request.attachments.end());
  }
  if (!bodyFile.empty()) {
    arguments.push_back("--insert");
    arguments.push_back(bodyFile);
  }
  return arguments;
}

// A running Sylpheed reads the whole mailto from a line cut at 8191 bytes.
std::variant<std::vector<std::string>, Refusal> SylpheedArguments(const ComposeRequest& request,
                                                                  const ComposeContext& context) {
  std::string mailto = BuildMailto(request, NameReader::kSylpheed, {});
  if (context.sylpheed != RunningInstance::kNone && SocketLineBytes(mailto) > kSylpheedLineBytes) {
    return Refuse(MAPI_E_FAILURE,
                  "The running Sylpheed takes at most " + std::to_string(kSylpheedLineBytes) +
                      " bytes of recipients, subject and text from another program, and this "
                      "message needs " +
                      std::to_string(SocketLineBytes(mailto)));
  }
  std::vector<std::string> arguments = {"--compose", mailto};
  if (!request.attachments.empty()) {
    arguments.push_back("--attach");
    arguments.insert(arguments.end(), request.attachments.begin(), request.attachments.end());
  }
  return arguments;
}

// NeoMutt and Mutt: the draft file carries recipients with their names, subject and body; the
// attachments follow -a up to "--", so that no path is read as an option or an address.
std::variant<std::vector<std::string>, Refusal> MuttArguments(const ComposeRequest& request,
                                                              const ComposeContext& context,
                                                              std::vector<ComposeFile>& files) {
  if (context.fileFolder.empty()) {
    return Refuse(MAPI_E_FAILURE,
                  "There is no folder private to the user ($XDG_RUNTIME_DIR) for the draft file "
                  "the terminal mail client reads");
  }
  std::string draft = context.fileFolder + "/draft.eml";
  files.push_back({draft, MuttDraft(request)});
  std::vector<std::string> arguments = {"-H", draft};
  if (!request.attachments.empty()) {
    arguments.push_back("-a");
    arguments.insert(arguments.end(), request.attachments.begin(), request.attachments.end());
    arguments.push_back("--");
  }
  return arguments;
}

std::vector<std::string> EvolutionArguments(const ComposeRequest& request) {
  return {BuildMailto(request, NameReader::kEvolution, FileUrls(request.attachments))};
}

// KMail's mailto decodes %26 into a field separator, so its own options carry the fields: each
// in the --name=value form, the To addresses behind "--", where nothing is an option.
// --composer opens the compose window even for an empty message.
std::vector<std::string> KMailArguments(const ComposeRequest& request) {
  std::vector<std::string> arguments = {"--composer"};
  if (!request.subject.empty()) arguments.push_back("--subject=" + request.subject);
  // One option each: older KMail keeps only the last of repeated ones.
  auto addList = [&](std::string_view option, RecipientRole role) {
    std::vector<std::string> mailboxes = Mailboxes(request, role, NameReader::kQuotedString);
    if (!mailboxes.empty()) arguments.push_back(std::string(option) + Join(mailboxes, ", "));
  };
  addList("--cc=", RecipientRole::kCc);
  addList("--bcc=", RecipientRole::kBcc);
  if (!request.body.empty()) arguments.push_back("--body=" + request.body);
  for (const std::string& path : request.attachments)
    arguments.push_back("--attach=" + FileUrl(path));
  arguments.push_back("--");
  // A positional word with a URL scheme would become an attachment: an address holds no ':'
  // and a named one starts with a quote. KMail looks for a bare "--attach" among all its words,
  // "--" or not, so a word that starts with '-' goes with a leading blank, which KMail trims.
  for (const std::string& mailbox :
       Mailboxes(request, RecipientRole::kTo, NameReader::kQuotedString)) {
    arguments.push_back(mailbox.starts_with('-') ? " " + mailbox : mailbox);
  }
  return arguments;
}

std::optional<Refusal> RefuseForRoute(const ComposeRequest& request, ComposeRoute route) {
  if (route == ComposeRoute::kClawsMail || route == ComposeRoute::kSylpheed) {
    // A running instance gets the attachments one per line over its socket.
    std::string client = route == ComposeRoute::kClawsMail ? "Claws Mail" : "Sylpheed";
    for (const std::string& path : request.attachments) {
      if (path.find_first_of("\r\n") != std::string::npos) {
        return Refuse(MAPI_E_ATTACHMENT_NOT_FOUND, client + " cannot take the attachment \"" +
                                                       OneLine(path) +
                                                       "\": its name holds a line break");
      }
    }
  }
  if (route == ComposeRoute::kKMail) {
    // KMail reads this subject as the tail of "-session" and then drops the To addresses.
    if (request.subject == "ession") {
      return Refuse(MAPI_E_FAILURE, "KMail cannot take the subject \"ession\"");
    }
    // KMail reads its arguments as UTF-8 text.
    for (const std::string& path : request.attachments) {
      if (!IsUtf8(path)) {
        return Refuse(MAPI_E_ATTACHMENT_NOT_FOUND,
                      "KMail cannot take an attachment whose name is not UTF-8 text");
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::variant<ComposeRequest, Refusal> MakeComposeRequest(const MapiMessage& message,
                                                         std::string_view currentDirectory) {
  ComposeRequest request;
  for (ULONG index = 0; index < message.nRecipCount; ++index) {
    auto recipient = MakeRecipient(message.lpRecips[index], index + 1);
    if (auto* refusal = std::get_if<Refusal>(&recipient)) return std::move(*refusal);
    request.recipients.push_back(std::get<ComposeRecipient>(std::move(recipient)));
  }
  if (message.lpszSubject != nullptr) {
    if (!IsUtf8(message.lpszSubject)) {
      return Refuse(MAPI_E_FAILURE, "The subject is not written in UTF-8");
    }
    request.subject = OneLine(message.lpszSubject);
  }
  if (message.lpszNoteText != nullptr) {
    if (!IsUtf8(message.lpszNoteText)) {
      return Refuse(MAPI_E_FAILURE, "The message text is not written in UTF-8");
    }
    request.body = message.lpszNoteText;
  }
  for (ULONG index = 0; index < message.nFileCount; ++index) {
    std::string_view path =
        message.lpFiles[index].lpszPathName != nullptr ? message.lpFiles[index].lpszPathName : "";
    if (path.empty() || (!path.starts_with('/') && currentDirectory.empty())) {
      return Refusal{MAPI_E_ATTACHMENT_NOT_FOUND,
                     AttachmentNotFoundText(
                         path, path.empty() ? "it has no path" : "the current folder is unknown")};
    }
    request.attachments.push_back(path.starts_with('/') ? std::string(path)
                                                        : JoinPath(currentDirectory, path));
  }
  return request;
}

ComposeRoute RouteForProgram(std::string_view programName) {
  if (std::find(kThunderbirdPrograms.begin(), kThunderbirdPrograms.end(), programName) !=
      kThunderbirdPrograms.end()) {
    return ComposeRoute::kThunderbird;
  }
  if (programName == "claws-mail") return ComposeRoute::kClawsMail;
  if (programName == "evolution") return ComposeRoute::kEvolution;
  if (programName == "kmail") return ComposeRoute::kKMail;
  if (programName == "sylpheed") return ComposeRoute::kSylpheed;
  if (programName == "neomutt" || programName == "mutt") return ComposeRoute::kMutt;
  return ComposeRoute::kMailtoUri;
}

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

NameReader NameReaderFor(ComposeRoute route) {
  switch (route) {
    case ComposeRoute::kThunderbird:
      return NameReader::kThunderbird;
    case ComposeRoute::kClawsMail:
      return NameReader::kClawsMail;
    case ComposeRoute::kSylpheed:
      return NameReader::kSylpheed;
    case ComposeRoute::kMutt:
      return NameReader::kEncodedHeader;
    case ComposeRoute::kEvolution:
      return NameReader::kEvolution;
    case ComposeRoute::kKMail:
    case ComposeRoute::kMailtoUri:
      return NameReader::kQuotedString;
  }
  return NameReader::kQuotedString;
}

std::variant<ComposeLaunch, Refusal> PlanCompose(const ComposeRequest& original,
                                                 const HandlerCommand& handler,
                                                 const ComposeContext& context) {
  if (auto refusal = RefuseForRoute(original, handler.route)) return std::move(*refusal);
  ComposeLaunch launch{handler.route, {handler.program}, {}, {}, {}, {}, {}};
  // A name the client would read as something else goes no further than this.
  ComposeRequest request = original;
  if (handler.route == ComposeRoute::kSylpheed) {
    // Sylpheed reads no Bcc from a mailto and has no other way in for it: the user is told.
    std::erase_if(request.recipients, [&](const ComposeRecipient& recipient) {
      if (recipient.role != RecipientRole::kBcc) return false;
      launch.recipientsNotCarried.push_back(recipient);
      return true;
    });
  }
  NameReader reader = NameReaderFor(handler.route);
  for (ComposeRecipient& recipient : request.recipients) {
    if (!KeepsName(reader, recipient.name, recipient.address)) {
      launch.namesNotCarried.push_back(recipient);
      recipient.name.clear();
    }
  }
  std::variant<std::vector<std::string>, Refusal> arguments;
  switch (handler.route) {
    case ComposeRoute::kThunderbird:
      arguments = ThunderbirdArguments(request);
      break;
    case ComposeRoute::kClawsMail:
      arguments = ClawsMailArguments(request, context, launch.files);
      break;
    case ComposeRoute::kEvolution:
      arguments = EvolutionArguments(request);
      break;
    case ComposeRoute::kKMail:
      arguments = KMailArguments(request);
      break;
    case ComposeRoute::kSylpheed:
      arguments = SylpheedArguments(request, context);
      break;
    case ComposeRoute::kMutt:
      arguments = MuttArguments(request, context, launch.files);
      break;
    case ComposeRoute::kMailtoUri:
      launch.argv.clear();
      launch.uri = MailtoUri(request);
      launch.notCarried = request.attachments;
      if (auto refusal = CheckArgumentLengths(std::span(&launch.uri, 1))) {
        return std::move(*refusal);
      }
      return launch;
  }
  if (auto* refusal = std::get_if<Refusal>(&arguments)) return std::move(*refusal);
  const auto& words = std::get<std::vector<std::string>>(arguments);
  launch.argv.insert(launch.argv.end(), words.begin(), words.end());
  if (auto refusal = CheckArgumentLengths(launch.argv)) return std::move(*refusal);
  return launch;
}

std::optional<Refusal> CheckArgumentLengths(std::span<const std::string> argv) {
  for (const std::string& argument : argv) {
    if (argument.size() > kMaxArgumentBytes) {
      return Refuse(MAPI_E_FAILURE,
                    "The message is too long to be handed to the mail client: it would take " +
                        std::to_string(argument.size()) +
                        " bytes in one command-line argument, and Linux takes at most " +
                        std::to_string(kMaxArgumentBytes));
    }
  }
  return std::nullopt;
}

std::string MailtoUri(const ComposeRequest& request) {
  return BuildMailto(request, NameReader::kQuotedString, {});
}

std::string FileUrl(std::string_view path) { return "file://" + PercentEncode(path, "/"); }

std::string AttachmentNotFoundText(std::string_view path, std::string_view reason) {
  std::string text = "The attachment \"";
  text.append(OneLine(path)).append("\" cannot be found (").append(reason).append(")");
  text += kNothingHandedOver;
  return text;
}

std::string NotStartedText(std::string_view program, std::string_view reason) {
  std::string text = "The mail client could not be started (";
  text.append(program).append(": ").append(reason).append(")");
  text += kNothingHandedOver;
  return text;
}

std::string MuttDraft(const ComposeRequest& request) {
  std::string draft;
  auto addList = [&](std::string_view header, RecipientRole role) {
    std::vector<std::string> mailboxes = Mailboxes(request, role, NameReader::kEncodedHeader);
    if (!mailboxes.empty())
      draft.append(header).append(": ").append(Join(mailboxes, ",\n ")) += '\n';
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

std::string FileNotWrittenText(std::string_view reason) {
  std::string text = "The file the mail client reads could not be written (";
  text.append(reason).append(")");
  text += kNothingHandedOver;
  return text;
}

std::string NoTerminalText(std::string_view program) {
  std::string text(program);
  text +=
      " runs in a terminal, and there is neither a display nor a terminal on standard input to "
      "run it in";
  text += kNothingHandedOver;
  return text;
}

std::string NotCarriedText(std::span<const std::string> paths) {
  std::string text =
      "The mail client was opened without these attachments, which it cannot take from "
      "mailprep; please attach them by hand:";
  for (const std::string& path : paths) text.append("\n").append(OneLine(path));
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
        "The mail client was opened without these recipients, which it cannot take from "
        "mailprep; please add them by hand:");
    for (const ComposeRecipient& recipient : launch.recipientsNotCarried) {
      text.append("\n").append(mailbox(recipient));
    }
  }
  if (!launch.namesNotCarried.empty()) {
    paragraph(
        "The mail client cannot show these names as they are written, so these recipients "
        "were handed over by their addresses alone:");
    for (const ComposeRecipient& recipient : launch.namesNotCarried) {
      text.append("\n").append(mailbox(recipient));
    }
  }
  if (!launch.notCarried.empty()) paragraph(NotCarriedText(launch.notCarried));
  return text;
}

}  // namespace mailprep
