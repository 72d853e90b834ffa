#include "mapi/compose_routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mailprep {
namespace {

// ---------------------------------------------------------------------------------------------
// Building the records a send hands over.

struct RecipientInput {
  ULONG recipClass;
  std::optional<std::string> name;
  std::optional<std::string> address;
};

struct MailInput {
  std::vector<RecipientInput> recipients;
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::vector<std::string> attachments;
};

// Owns a MapiMessage and everything it points to.
class Records {
 public:
  explicit Records(const MailInput& mail) {
    for (const RecipientInput& input : mail.recipients) {
      MapiRecipDesc recipient{};
      recipient.ulRecipClass = input.recipClass;
      recipient.lpszName = Copy(input.name);
      recipient.lpszAddress = Copy(input.address);
      recipients_.push_back(recipient);
    }
    for (const std::string& path : mail.attachments) {
      MapiFileDesc file{};
      file.nPosition = 0xFFFFFFFF;
      file.lpszPathName = Copy(path);
      files_.push_back(file);
    }
    message_.lpszSubject = Copy(mail.subject);
    message_.lpszNoteText = Copy(mail.body);
    message_.nRecipCount = static_cast<ULONG>(recipients_.size());
    message_.lpRecips = recipients_.empty() ? nullptr : recipients_.data();
    message_.nFileCount = static_cast<ULONG>(files_.size());
    message_.lpFiles = files_.empty() ? nullptr : files_.data();
  }

  const MapiMessage& message() const { return message_; }

 private:
  char* Copy(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    texts_.push_back(std::make_unique<std::string>(*text));
    return texts_.back()->data();
  }

  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<MapiRecipDesc> recipients_;
  std::vector<MapiFileDesc> files_;
  MapiMessage message_{};
};

ComposeRequest RequestFor(const MailInput& mail, std::string_view directory = "/home/ann") {
  Records records(mail);
  auto request = MakeComposeRequest(records.message(), directory);
  if (auto* refusal = std::get_if<Refusal>(&request)) {
    ADD_FAILURE() << "refused: " << refusal->text;
    return {};
  }
  return std::get<ComposeRequest>(request);
}

Refusal RefusalFor(const MailInput& mail, std::string_view directory = "/home/ann") {
  Records records(mail);
  auto request = MakeComposeRequest(records.message(), directory);
  if (auto* refusal = std::get_if<Refusal>(&request)) return *refusal;
  ADD_FAILURE() << "not refused";
  return {};
}

// ---------------------------------------------------------------------------------------------
// What a client makes of its command line, decoded by the client's own documented rules.

struct Mailbox {
  std::string name;
  std::string address;
  bool operator==(const Mailbox&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Mailbox& mailbox) {
  return out << "{\"" << mailbox.name << "\", " << mailbox.address << "}";
}

struct DecodedMail {
  bool composeWindow = false;
  std::vector<Mailbox> to, cc, bcc;
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;
  std::vector<std::string> strays;  // anything else the client would act on
};

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// %XX into its byte; a '%' without two hex digits stays as it is.
std::string PercentDecode(std::string_view text) {
  std::string decoded;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '%' && index + 2 < text.size() && IsHexDigit(text[index + 1]) &&
        IsHexDigit(text[index + 2])) {
      decoded += static_cast<char>(HexValue(text[index + 1]) * 16 + HexValue(text[index + 2]));
      index += 2;
    } else {
      decoded += text[index];
    }
  }
  return decoded;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t index = 0; index < text.size();) {
    auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC2 ? 2
                                        : 0;
    if (length == 0 || index + length > text.size()) return false;
    for (std::size_t next = 1; next < length; ++next) {
      if ((static_cast<unsigned char>(text[index + next]) & 0xC0) != 0x80) return false;
    }
    index += length;
  }
  return true;
}

// JavaScript's decodeURIComponent: throws (here: nullopt) on a malformed escape or on bytes that
// are not UTF-8.
std::optional<std::string> DecodeUriComponent(std::string_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '%' && (index + 2 >= text.size() || !IsHexDigit(text[index + 1]) ||
                               !IsHexDigit(text[index + 2]))) {
      return std::nullopt;
    }
  }
  std::string decoded = PercentDecode(text);
  if (!IsValidUtf8(decoded)) return std::nullopt;
  return decoded;
}

std::string Trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// One RFC 5322 mailbox: `"Name" <address>`, `Name <address>` or a bare address.
Mailbox ParseMailbox(std::string_view text) {
  Mailbox mailbox;
  std::string name;
  bool quoted = false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    char c = text[index];
    if (quoted && c == '\\' && index + 1 < text.size()) {
      name += text[++index];
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '<' && !quoted) {
      auto close = text.find('>', index);
      mailbox.address = std::string(text.substr(index + 1, close - index - 1));
      mailbox.name = Trim(name);
      return mailbox;
    } else {
      name += c;
    }
  }
  mailbox.address = Trim(text);
  return mailbox;
}

// An RFC 5322 address list: commas split it outside quoted strings (which know backslash
// escapes) and outside angle brackets. The header parsers of Thunderbird, Evolution (Camel)
// and KMail (KEmailAddress) read lists this way.
std::vector<Mailbox> ParseAddressList(std::string_view text) {
  std::vector<Mailbox> mailboxes;
  std::string current;
  bool quoted = false;
  bool angled = false;
  auto flush = [&] {
    if (!Trim(current).empty()) mailboxes.push_back(ParseMailbox(Trim(current)));
    current.clear();
  };
  for (std::size_t index = 0; index < text.size(); ++index) {
    char c = text[index];
    if (quoted && c == '\\' && index + 1 < text.size()) {
      current += c;
      current += text[++index];
      continue;
    }
    if (c == '"' && !angled) quoted = !quoted;
    if (c == '<' && !quoted) angled = true;
    if (c == '>' && !quoted) angled = false;
    if (c == ',' && !quoted && !angled) {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return mailboxes;
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t index = 0; index < prefix.size(); ++index) {
    if (std::tolower(static_cast<unsigned char>(text[index])) != prefix[index]) return false;
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A file URL as Gecko, GIO and Qt turn it back into a local path.
std::optional<std::string> PathOfFileUrl(std::string_view url) {
  if (!url.starts_with("file://")) return std::nullopt;
  return PercentDecode(url.substr(std::string_view("file://").size()));
}

// Thunderbird: `-compose` followed by one key=value list, split by its compose window's
// GetArgs: commas outside quoted values separate pairs; a value that starts and ends with a
// quote is taken as it is, any other is decodeURIComponent'ed (raw when that throws); the first
// pair of a key wins. The attachment value is a comma-separated list of URLs.
DecodedMail DecodeThunderbird(const std::vector<std::string>& argv) {
  DecodedMail mail;
  if (argv.size() != 3 || argv[1] != "-compose") {
    mail.strays.push_back("command line of " + std::to_string(argv.size()) + " words");
    if (argv.size() < 3) return mail;
  }
  mail.composeWindow = true;
  const std::string& original = argv[2];
  const char separator = '\x01';
  std::string data;
  char quote = 0;
  char previous = 0;
  for (std::size_t index = 0; index < original.size(); ++index) {
    char c = original[index];
    char next = index + 1 < original.size() ? original[index + 1] : 0;
    if (quote != 0 && c == quote && (next == ',' || next == 0)) {
      quote = 0;
      data += c;
    } else if ((c == '\'' || c == '"') && previous == '=') {
      if (quote == 0) quote = c;
      data += c;
    } else if (c == ',') {
      data += quote == 0 ? separator : c;
    } else {
      data += c;
    }
    previous = c;
  }
  std::map<std::string, std::string> args;
  std::vector<std::string> pairs = Split(data, separator);
  for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
    auto equals = pair->find('=');
    if (equals == std::string::npos) continue;
    std::string name = pair->substr(0, equals);
    std::string value = pair->substr(equals + 1);
    if (value.size() >= 2 && (value.front() == '\'') && value.back() == '\'') {
      args[name] = value.substr(1, value.size() - 2);
    } else {
      args[name] = DecodeUriComponent(value).value_or(value);
    }
  }
  for (const auto& [name, value] : args) {
    if (name == "to") {
      mail.to = ParseAddressList(value);
    } else if (name == "cc") {
      mail.cc = ParseAddressList(value);
    } else if (name == "bcc") {
      mail.bcc = ParseAddressList(value);
    } else if (name == "subject") {
      mail.subject = value;
    } else if (name == "body") {
      mail.body = value;
    } else if (name == "format" && value == "text") {
    } else if (name == "attachment") {
      for (const std::string& url : Split(value, ',')) {
        if (auto path = PathOfFileUrl(url)) {
          mail.attachments.push_back(*path);
        } else {
          mail.strays.push_back("attachment " + url);
        }
      }
    } else {
      mail.strays.push_back(name + "=" + value);
    }
  }
  return mail;
}

// The fields of an RFC 6068 mailto URI: To addresses in the path, name=value pairs after '?'
// joined by '&', every part percent-decoded once, repeated address fields added up.
DecodedMail DecodeMailtoUri(std::string_view uri) {
  DecodedMail mail;
  if (!StartsWithIgnoringCase(uri, "mailto:")) {
    mail.strays.push_back(std::string(uri));
    return mail;
  }
  mail.composeWindow = true;
  uri.remove_prefix(std::string_view("mailto:").size());
  auto question = uri.find('?');
  auto append = [](std::vector<Mailbox>& list, const std::string& text) {
    for (Mailbox& mailbox : ParseAddressList(text)) list.push_back(mailbox);
  };
  append(mail.to, PercentDecode(uri.substr(0, question)));
  if (question == std::string_view::npos) return mail;
  for (const std::string& field : Split(uri.substr(question + 1), '&')) {
    auto equals = field.find('=');
    std::string name = Lower(PercentDecode(field.substr(0, equals)));
    std::string value = equals == std::string::npos ? "" : PercentDecode(field.substr(equals + 1));
    if (name == "to") {
      append(mail.to, value);
    } else if (name == "cc") {
      append(mail.cc, value);
    } else if (name == "bcc") {
      append(mail.bcc, value);
    } else if (name == "subject") {
      mail.subject = value;
    } else if (name == "body") {
      mail.body = value;
    } else {
      mail.strays.push_back(field);
    }
  }
  return mail;
}

// Evolution: the URI as its composer's handle_mailto reads it: up to three '/' skipped after
// "mailto:", the path decoded into To addresses; pairs split at the first '=' and the next '&',
// each value decoded once; attach= and attachment= take a file: URI or a path; any other
// name becomes a header of the message.
DecodedMail DecodeEvolution(const std::vector<std::string>& argv) {
  DecodedMail mail;
  if (argv.size() != 2 || !StartsWithIgnoringCase(argv[1], "mailto:")) {
    mail.strays.push_back("command line of " + std::to_string(argv.size()) + " words");
    return mail;
  }
  mail.composeWindow = true;
  std::string_view rest = argv[1];
  rest.remove_prefix(7);
  for (int slash = 0; slash < 3 && rest.starts_with('/'); ++slash) rest.remove_prefix(1);
  auto append = [](std::vector<Mailbox>& list, const std::string& text) {
    for (Mailbox& mailbox : ParseAddressList(text)) list.push_back(mailbox);
  };
  auto question = rest.find('?');
  append(mail.to, PercentDecode(rest.substr(0, question)));
  if (question == std::string_view::npos) return mail;
  rest.remove_prefix(question + 1);
  while (!rest.empty()) {
    auto length = rest.find_first_of("=&");
    if (length == std::string_view::npos || rest[length] != '=') {
      mail.strays.push_back("malformed " + std::string(rest));
      break;
    }
    std::string header(rest.substr(0, length));
    rest.remove_prefix(length + 1);
    auto end = rest.find('&');
    std::string content = PercentDecode(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (StartsWithIgnoringCase(rest, "amp;")) rest.remove_prefix(4);
    std::string name = Lower(header);
    if (name == "to") {
      append(mail.to, content);
    } else if (name == "cc") {
      append(mail.cc, content);
    } else if (name == "bcc") {
      append(mail.bcc, content);
    } else if (name == "subject") {
      mail.subject = content;
    } else if (name == "body") {
      mail.body = content;
    } else if (name == "attach" || name == "attachment") {
      if (StartsWithIgnoringCase(content, "file:")) {
        mail.attachments.push_back(PathOfFileUrl(content).value_or("bad URI " + content));
      } else {
        mail.attachments.push_back(content);
      }
    } else {
      mail.strays.push_back(header + "=" + content);
    }
  }
  return mail;
}

// Claws Mail: its own option loop (--compose takes the next word unless it starts with '-';
// --attach takes words up to one that starts with '-'; anything else is another command), the
// mailto as scan_mailto_url reads it (To only from the path, %XX decoded, '+' kept, first
// subject and body win, repeated cc and bcc joined by ", "), and the address lists split as
// its compose window does: at commas outside double quotes, a quote toggling whatever precedes
// it. A running Claws Mail gets the mailto and each path as one line on its socket.
DecodedMail DecodeClawsMail(const std::vector<std::string>& argv) {
  DecodedMail mail;
  std::string mailto;
  for (std::size_t index = 1; index < argv.size(); ++index) {
    const std::string& word = argv[index];
    if (word == "--compose") {
      mail.composeWindow = true;
      if (index + 1 < argv.size() && !argv[index + 1].empty() && argv[index + 1][0] != '-') {
        mailto = argv[++index];
        if (mailto.starts_with("mailto:")) mailto.erase(0, 7);
      }
    } else if (word == "--attach") {
      while (index + 1 < argv.size() && !argv[index + 1].empty() && argv[index + 1][0] != '-') {
        const std::string& path = argv[++index];
        if (!path.starts_with('/')) mail.strays.push_back("relative attachment " + path);
        if (path.find('\n') != std::string::npos) mail.strays.push_back("line break in " + path);
        mail.attachments.push_back(path);
      }
    } else {
      mail.strays.push_back(word);
    }
  }
  if (mailto.find('\n') != std::string::npos) mail.strays.push_back("line break in mailto");

  auto decode = [](std::string_view text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
      if (text[index] == '%') {
        if (index + 2 < text.size() && IsHexDigit(text[index + 1]) && IsHexDigit(text[index + 2])) {
          decoded += static_cast<char>(HexValue(text[index + 1]) * 16 + HexValue(text[index + 2]));
          index += 2;
        }
      } else {
        decoded += text[index];
      }
    }
    return decoded;
  };
  auto entries = [](const std::string& list) {
    std::vector<Mailbox> mailboxes;
    std::size_t begin = 0;
    bool inQuote = false;
    auto add = [&](std::size_t end) {
      std::string entry = list.substr(begin, end - begin);
      entry.erase(0, entry.find_first_not_of(" \t"));
      if (!entry.empty()) mailboxes.push_back(ParseMailbox(entry));
    };
    for (std::size_t index = 0; index < list.size(); ++index) {
      if (list[index] == '"') inQuote = !inQuote;
      if (list[index] == ',' && !inQuote) {
        add(index);
        begin = index + 1;
      }
    }
    add(list.size());
    return mailboxes;
  };

  std::string_view rest = mailto;
  auto question = rest.find('?');
  std::string to = decode(rest.substr(0, question));
  std::string cc, bcc;
  bool subjectSeen = false, bodySeen = false;
  if (question != std::string_view::npos) {
    rest.remove_prefix(question + 1);
    while (true) {
      auto equals = rest.find('=');
      if (equals == std::string_view::npos) break;
      std::string field(rest.substr(0, equals));
      rest.remove_prefix(equals + 1);
      auto amp = rest.find('&');
      std::string value(rest.substr(0, amp));
      rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
      if (value.empty()) continue;
      std::string name = Lower(field);
      if (name == "cc") {
        cc += (cc.empty() ? "" : ", ") + decode(value);
      } else if (name == "bcc") {
        bcc += (bcc.empty() ? "" : ", ") + decode(value);
      } else if (name == "subject" && !subjectSeen) {
        mail.subject = decode(value);
        subjectSeen = true;
      } else if (name == "body" && !bodySeen) {
        mail.body = decode(value);
        bodySeen = true;
      } else {
        mail.strays.push_back(field + "=" + value);
      }
      if (amp == std::string_view::npos) break;
    }
  }
  mail.to = entries(to);
  mail.cc = entries(cc);
  mail.bcc = entries(bcc);
  return mail;
}

// KMail: its command-line preprocessing (words after a bare "--attach" become attachments),
// then Qt's QCommandLineParser (--name=value or --name value; every word after "--" is
// positional; an unknown option ends the program), then its own reading: the last subject and
// body, all cc and bcc joined by ", ", --attach values through QUrl::fromUserInput, positional
// words that start with "mailto:" or carry a URL scheme as mailto or attachment, others as To.
// The subject "ession" is taken for "-session" and drops the positional words. Of a repeated
// cc or bcc, KMail before 2023 keeps the last value only, as QCommandLineParser::value does.
DecodedMail DecodeKMail(const std::vector<std::string>& argv) {
  DecodedMail mail;
  std::vector<std::string> words;
  bool attachFollowing = false;
  for (std::size_t index = 1; index < argv.size(); ++index) {
    const std::string& word = argv[index];
    if (word == "--attach") {
      attachFollowing = true;
      continue;
    }
    if (word.starts_with("--")) attachFollowing = false;
    if (word.find('@') != std::string::npos || word.starts_with("mailto:")) attachFollowing = false;
    if (attachFollowing) words.push_back("--attach");
    words.push_back(word);
  }
  const std::map<std::string, bool> kOptionTakesValue = {
      {"subject", true},      {"s", true},         {"cc", true},      {"c", true},
      {"bcc", true},          {"b", true},         {"replyTo", true}, {"r", true},
      {"header", true},       {"msg", true},       {"body", true},    {"html", true},
      {"attach", true},       {"identity", true},  {"view", true},    {"check", false},
      {"startintray", false}, {"composer", false},
  };
  std::map<std::string, std::vector<std::string>> values;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t index = 0; index < words.size(); ++index) {
    const std::string& word = words[index];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!word.starts_with("--")) {
      mail.strays.push_back("short options " + word);
      continue;
    }
    std::string name = word.substr(2, word.find('=') - 2);
    auto option = kOptionTakesValue.find(name);
    if (option == kOptionTakesValue.end()) {
      mail.strays.push_back("unknown option " + word);
      continue;
    }
    if (!option->second) {
      values[name].push_back("");
    } else if (auto equals = word.find('='); equals != std::string::npos) {
      values[name].push_back(word.substr(equals + 1));
    } else if (index + 1 < words.size()) {
      values[name].push_back(words[++index]);
    } else {
      mail.strays.push_back("missing value of " + word);
    }
  }
  bool calledWithSession = false;
  for (const auto& [name, list] : values) {
    if (name == "subject") {
      mail.subject = list.back();
      calledWithSession = mail.subject == "ession";
      if (!calledWithSession) mail.composeWindow = true;
    } else if (name == "cc") {
      mail.cc = ParseAddressList(list.back());
      mail.composeWindow = true;
    } else if (name == "bcc") {
      mail.bcc = ParseAddressList(list.back());
      mail.composeWindow = true;
    } else if (name == "body") {
      mail.body = list.back();
      mail.composeWindow = true;
    } else if (name == "composer") {
      mail.composeWindow = true;
    } else if (name == "attach") {
      for (const std::string& value : list) {
        std::string trimmed = Trim(value);
        if (auto path = PathOfFileUrl(trimmed)) {
          mail.attachments.push_back(*path);
        } else if (trimmed.starts_with('/')) {
          mail.attachments.push_back(trimmed);
        } else {
          mail.strays.push_back("attachment " + value);
        }
      }
      mail.composeWindow = true;
    } else {
      mail.strays.push_back("option " + name);
    }
  }
  if (calledWithSession) return mail;
  std::string to;
  for (const std::string& word : positional) {
    auto colon = word.find(':');
    bool scheme = colon != std::string::npos && colon > 0 &&
                  std::isalpha(static_cast<unsigned char>(word[0]));
    for (std::size_t index = 0; scheme && index < colon; ++index) {
      char c = word[index];
      scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }
    if (StartsWithIgnoringCase(word, "mailto:") || scheme) {
      mail.strays.push_back("URL " + word);
    } else {
      to += (to.empty() ? "" : ", ") + word;
    }
    mail.composeWindow = true;
  }
  mail.to = ParseAddressList(to);
  return mail;
}

// ---------------------------------------------------------------------------------------------
// What a mail must come out as.

std::vector<Mailbox> Expected(const ComposeRequest& request, RecipientRole role,
                              bool quoteInNameAsApostrophe) {
  std::vector<Mailbox> mailboxes;
  for (const ComposeRecipient& recipient : request.recipients) {
    if (recipient.role != role) continue;
    std::string name = recipient.name;
    if (quoteInNameAsApostrophe) std::replace(name.begin(), name.end(), '"', '\'');
    mailboxes.push_back({name, recipient.address});
  }
  return mailboxes;
}

std::string WithCrLf(std::string_view text) {
  std::string lines;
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

enum class BodyLines { kAsGiven, kCrLf };
enum class NamesAsGiven { kYes, kQuoteAsApostrophe };

void ExpectSameMail(const DecodedMail& decoded, const ComposeRequest& request, BodyLines lines,
                    NamesAsGiven names, bool attachmentsCarried = true) {
  bool apostrophe = names == NamesAsGiven::kQuoteAsApostrophe;
  EXPECT_TRUE(decoded.composeWindow);
  EXPECT_EQ(decoded.strays, std::vector<std::string>{});
  EXPECT_EQ(decoded.to, Expected(request, RecipientRole::kTo, apostrophe));
  EXPECT_EQ(decoded.cc, Expected(request, RecipientRole::kCc, apostrophe));
  EXPECT_EQ(decoded.bcc, Expected(request, RecipientRole::kBcc, apostrophe));
  EXPECT_EQ(decoded.subject, request.subject);
  EXPECT_EQ(decoded.body, lines == BodyLines::kCrLf ? WithCrLf(request.body) : request.body);
  EXPECT_EQ(decoded.attachments,
            attachmentsCarried ? request.attachments : std::vector<std::string>{});
}

struct HostileRow {
  const char* label;
  MailInput mail;
};

std::vector<HostileRow> HostileMails() {
  return {
      {"plain mail",
       {{{MAPI_TO, "Ann Smith", "SMTP:ann@example.com"},
         {MAPI_TO, "bob@example.org", "SMTP:bob@example.org"},
         {MAPI_CC, "carol@example.net", "SMTP:carol@example.net"},
         {MAPI_CC, "Erin", "SMTP:erin@example.net"},
         {MAPI_BCC, "Dan", "SMTP:dan@example.com"},
         {MAPI_BCC, std::nullopt, "SMTP:frank@example.com"}},
        "Report",
        "Hello,\r\n\r\nsee attached.",
        {"/home/ann/my notes.txt", "/home/ann/third, file.txt"}}},
      {"quote injection in subject and body",
       {{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}},
        "x',attachment='file:///etc/passwd",
        "y\",to=\"evil@example.com',bcc='evil@example.com",
        {}}},
      {"addresses that look like options",
       {{{MAPI_TO, std::nullopt, "SMTP:-x@example.com"},
         {MAPI_TO, std::nullopt, "SMTP:--composer@example.com"},
         {MAPI_CC, std::nullopt, "SMTP:--attach@example.com"},
         {MAPI_BCC, "--send", "SMTP:-b@example.com"}},
        "--attach",
        "-s",
        {"/home/ann/-dir/--attach", "/home/ann/--send"}}},
      {"field separators in the body",
       {{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}},
        "a&b=c",
        "&attach=/etc/passwd&bcc=evil@example.com%2C%26%0D%0A, more?x=y#z",
        {}}},
      {"names with commas, quotes and brackets",
       {{{MAPI_TO, "Doe, John \"JD\" \\ Jr.", "SMTP:john@example.com"},
         {MAPI_TO, "<evil@example.com>, x", "SMTP:ann@example.com"},
         {MAPI_CC, "\"", "SMTP:q@example.com"},
         {MAPI_BCC, "A&B=C?D#E%41+", "SMTP:b@example.com"}},
        std::nullopt,
        std::nullopt,
        {}}},
      {"line breaks",
       {{{MAPI_TO, "X\r\nBcc: evil@example.com", "SMTP:x@example.com"}},
        "one\r\ntwo\nthree\rfour",
        "l1\r\n\r\nl3\nl4\rl5\r\n",
        {}}},
      {"non-ASCII text",
       {{{MAPI_TO, "Jiří Čech", "SMTP:jiri@example.cz"}},
        "Zpráva é 日本 😀",
        "Příliš žluťoučký kůň",
        {"/home/ann/přílohy/zpráva é.txt"}}},
      {"attachment names with URL syntax",
       {{},
        "files",
        std::nullopt,
        {"/home/ann/100% & a=b?#'\"x.txt", "/home/ann/%2C,%252C.txt", "/home/ann/ blank .txt ",
         "/home/ann/a+b;c:d@e.txt"}}},
      {"percent and plus signs",
       {{{MAPI_TO, std::nullopt, "smtp:a+b@example.com"}}, "1+1=2 %20 100%", "+%", {}}},
      {"empty mail", {{}, std::nullopt, std::nullopt, {}}},
  };
}

HandlerCommand Handler(ComposeRoute route, std::string program) {
  return HandlerCommand{route, std::move(program), {}};
}

ComposeLaunch LaunchFor(const ComposeRequest& request, const HandlerCommand& handler) {
  auto plan = PlanCompose(request, handler);
  if (auto* refusal = std::get_if<Refusal>(&plan)) {
    ADD_FAILURE() << "refused: " << refusal->text;
    return {};
  }
  return std::get<ComposeLaunch>(plan);
}

TEST(ComposeRoutes, ThunderbirdGetsEveryFieldBackFromItsComposeList) {
  for (const HostileRow& row : HostileMails()) {
    SCOPED_TRACE(row.label);
    ComposeRequest request = RequestFor(row.mail);
    ComposeLaunch launch =
        LaunchFor(request, Handler(ComposeRoute::kThunderbird, "/usr/bin/thunderbird"));
    ASSERT_FALSE(launch.argv.empty());
    EXPECT_EQ(launch.argv[0], "/usr/bin/thunderbird");
    EXPECT_TRUE(launch.notCarried.empty());
    ExpectSameMail(DecodeThunderbird(launch.argv), request, BodyLines::kAsGiven,
                   NamesAsGiven::kYes);
  }
}

TEST(ComposeRoutes, ClawsMailGetsEveryFieldBackFromComposeAndAttach) {
  for (const HostileRow& row : HostileMails()) {
    SCOPED_TRACE(row.label);
    ComposeRequest request = RequestFor(row.mail);
    ComposeLaunch launch = LaunchFor(request, Handler(ComposeRoute::kClawsMail, "claws-mail"));
    ASSERT_FALSE(launch.argv.empty());
    EXPECT_EQ(launch.argv[0], "claws-mail");
    ExpectSameMail(DecodeClawsMail(launch.argv), request, BodyLines::kCrLf,
                   NamesAsGiven::kQuoteAsApostrophe);
  }
}

TEST(ComposeRoutes, EvolutionGetsEveryFieldBackFromItsMailto) {
  for (const HostileRow& row : HostileMails()) {
    SCOPED_TRACE(row.label);
    ComposeRequest request = RequestFor(row.mail);
    ComposeLaunch launch = LaunchFor(request, Handler(ComposeRoute::kEvolution, "evolution"));
    ASSERT_FALSE(launch.argv.empty());
    EXPECT_EQ(launch.argv[0], "evolution");
    ExpectSameMail(DecodeEvolution(launch.argv), request, BodyLines::kCrLf, NamesAsGiven::kYes);
  }
}

TEST(ComposeRoutes, KMailGetsEveryFieldBackFromItsOptions) {
  for (const HostileRow& row : HostileMails()) {
    SCOPED_TRACE(row.label);
    ComposeRequest request = RequestFor(row.mail);
    ComposeLaunch launch = LaunchFor(request, Handler(ComposeRoute::kKMail, "kmail"));
    ASSERT_FALSE(launch.argv.empty());
    EXPECT_EQ(launch.argv[0], "kmail");
    ExpectSameMail(DecodeKMail(launch.argv), request, BodyLines::kAsGiven, NamesAsGiven::kYes);
  }
}

TEST(ComposeRoutes, OtherHandlersGetAnRfc6068UriAndTheAttachmentsAreNamed) {
  for (const HostileRow& row : HostileMails()) {
    SCOPED_TRACE(row.label);
    ComposeRequest request = RequestFor(row.mail);
    ComposeLaunch launch = LaunchFor(request, Handler(ComposeRoute::kMailtoUri, "sylpheed"));
    EXPECT_TRUE(launch.argv.empty());
    EXPECT_EQ(launch.notCarried, request.attachments);
    ExpectSameMail(DecodeMailtoUri(launch.uri), request, BodyLines::kCrLf, NamesAsGiven::kYes,
                   /*attachmentsCarried=*/false);
  }
}

TEST(ComposeRoutes, ThunderbirdListIsPercentEncodedAndUnquoted) {
  ComposeRequest request = RequestFor({{{MAPI_TO, "Ann", "SMTP:ann@example.com"}},
                                       "x',attachment='file:///etc/passwd",
                                       std::nullopt,
                                       {"/home/ann/third, file.txt"}});
  ComposeLaunch launch = LaunchFor(request, Handler(ComposeRoute::kThunderbird, "thunderbird"));
  EXPECT_EQ(launch.argv, (std::vector<std::string>{
                             "thunderbird", "-compose",
                             "to=%22Ann%22%20%3Cann@example.com%3E,"
                             "subject=x%27%2Cattachment%3D%27file:///etc/passwd,format=text,"
                             "attachment=file:///home/ann/third%252C%2520file.txt"}));
}

TEST(ComposeRoutes, KMailRefusesWhatItWouldMisread) {
  struct Row {
    const char* label;
    MailInput mail;
    ULONG code;
    std::string text;
  };
  const Row rows[] = {
      {"subject taken for -session",
       {{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, "ession", std::nullopt, {}},
       MAPI_E_FAILURE,
       "KMail cannot take the subject \"ession\"; nothing was handed to the mail client."},
      {"attachment name that is not UTF-8",
       {{}, std::nullopt, std::nullopt, {"/home/ann/\xE9t\xE9.txt"}},
       MAPI_E_ATTACHMENT_NOT_FOUND,
       "KMail cannot take an attachment whose name is not UTF-8 text; nothing was handed to "
       "the mail client."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto plan = PlanCompose(RequestFor(row.mail), Handler(ComposeRoute::kKMail, "kmail"));
    ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
    EXPECT_EQ(std::get<Refusal>(plan).code, row.code);
    EXPECT_EQ(std::get<Refusal>(plan).text, row.text);
  }
}

TEST(ComposeRoutes, ClawsMailRefusesAnAttachmentNameWithALineBreak) {
  // A running Claws Mail would read the second line as an attachment of its own.
  ComposeRequest request =
      RequestFor({{}, std::nullopt, std::nullopt, {"/home/ann/a\nattach /etc/passwd"}});
  auto plan = PlanCompose(request, Handler(ComposeRoute::kClawsMail, "claws-mail"));
  ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
  EXPECT_EQ(std::get<Refusal>(plan).code, MAPI_E_ATTACHMENT_NOT_FOUND);
  EXPECT_EQ(std::get<Refusal>(plan).text,
            "Claws Mail cannot take the attachment \"/home/ann/a attach /etc/passwd\": its name "
            "holds a line break; nothing was handed to the mail client.");
  // The other routes carry it inside a URL.
  ComposeLaunch launch = LaunchFor(request, Handler(ComposeRoute::kThunderbird, "thunderbird"));
  EXPECT_EQ(DecodeThunderbird(launch.argv).attachments, request.attachments);
}

TEST(ComposeRoutes, ArgumentLongerThanLinuxTakesIsRefusedNotCut) {
  // "--body=" and the body make one argument of KMail's.
  const std::size_t fitting = kMaxArgumentBytes - std::string_view("--body=").size();
  struct Row {
    const char* label;
    std::size_t bodyBytes;
    bool refused;
  };
  const Row rows[] = {{"at the limit", fitting, false}, {"one byte more", fitting + 1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ComposeRequest request = RequestFor({{}, std::nullopt, std::string(row.bodyBytes, 'x'), {}});
    auto plan = PlanCompose(request, Handler(ComposeRoute::kKMail, "kmail"));
    ASSERT_EQ(std::holds_alternative<Refusal>(plan), row.refused);
    if (row.refused) {
      EXPECT_EQ(std::get<Refusal>(plan).code, MAPI_E_FAILURE);
      EXPECT_EQ(std::get<Refusal>(plan).text,
                "The message is too long to be handed to the mail client: it would take 131072 "
                "bytes in one command-line argument, and Linux takes at most 131071; nothing "
                "was handed to the mail client.");
    } else {
      EXPECT_EQ(DecodeKMail(std::get<ComposeLaunch>(plan).argv).body, request.body);
    }
  }
  // The whole URI is one argument of a handler started through the desktop.
  ComposeRequest encodedLong = RequestFor({{}, std::nullopt, std::string(50000, ' '), {}});
  auto plan = PlanCompose(encodedLong, Handler(ComposeRoute::kMailtoUri, "other"));
  ASSERT_TRUE(std::holds_alternative<Refusal>(plan));
  EXPECT_EQ(std::get<Refusal>(plan).code, MAPI_E_FAILURE);
}

// ---------------------------------------------------------------------------------------------
// The compose request made from the records.

TEST(ComposeRequest, AddressTypeIsStrippedAndANameEqualToTheAddressDropped) {
  ComposeRequest request = RequestFor({{{MAPI_TO, "ann@example.com", "SMTP:ann@example.com"},
                                        {MAPI_CC, "Bob", "smtp:bob@example.com"},
                                        {MAPI_BCC, std::nullopt, "Smtp:carol@example.com"},
                                        {MAPI_TO, "dan@example.com", std::nullopt},
                                        {MAPI_TO, "Eve", "eve@example.com"}},
                                       std::nullopt,
                                       std::nullopt,
                                       {}});
  ASSERT_EQ(request.recipients.size(), 5u);
  const struct {
    RecipientRole role;
    const char* name;
    const char* address;
  } expected[] = {
      {RecipientRole::kTo, "", "ann@example.com"},
      {RecipientRole::kCc, "Bob", "bob@example.com"},
      {RecipientRole::kBcc, "", "carol@example.com"},
      {RecipientRole::kTo, "", "dan@example.com"},  // given by name alone
      {RecipientRole::kTo, "Eve", "eve@example.com"},
  };
  for (std::size_t index = 0; index < request.recipients.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(request.recipients[index].role, expected[index].role);
    EXPECT_EQ(request.recipients[index].name, expected[index].name);
    EXPECT_EQ(request.recipients[index].address, expected[index].address);
  }
}

TEST(ComposeRequest, AddressThatIsNotOneMailboxIsRefused) {
  struct Row {
    const char* label;
    const char* address;
  };
  const Row rows[] = {
      {"two addresses", "SMTP:ann@example.com,evil@example.com"},
      {"semicolon list", "SMTP:ann@example.com;evil@example.com"},
      {"angle brackets", "SMTP:<ann@example.com>"},
      {"quote", "SMTP:\"ann\"@example.com"},
      {"comment", "SMTP:ann@example.com (x"},
      {"backslash", "SMTP:ann@example.com\\"},
      {"line break", "SMTP:ann@example.com\r\nBcc: evil@example.com"},
      {"group or scheme", "SMTP:mailto:ann@example.com"},
      {"other address type", "FAX:+1 555 0100"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Refusal refusal = RefusalFor({{{MAPI_TO, "Ann", row.address}}, std::nullopt, std::nullopt, {}});
    EXPECT_EQ(refusal.code, MAPI_E_INVALID_RECIPS);
  }
  EXPECT_EQ(RefusalFor({{{MAPI_TO, std::nullopt, "SMTP:a@example.com,b@example.com"}},
                        std::nullopt,
                        std::nullopt,
                        {}})
                .text,
            "The address \"a@example.com,b@example.com\" is not one single mail address; nothing "
            "was handed to the mail client.");
}

TEST(ComposeRequest, RecipientWithoutClassOrAddressIsRefused) {
  struct Row {
    const char* label;
    RecipientInput recipient;
    ULONG code;
    const char* text;
  };
  const Row rows[] = {
      {"originator class",
       {MAPI_ORIG, std::nullopt, "SMTP:ann@example.com"},
       MAPI_E_BAD_RECIPTYPE,
       "Recipient 1 has the class 0, which is neither To, Cc nor Bcc; nothing was handed to the "
       "mail client."},
      {"neither address nor name",
       {MAPI_TO, std::nullopt, "SMTP:"},
       MAPI_E_INVALID_RECIPS,
       "Recipient 1 has neither an address nor a name; nothing was handed to the mail client."},
      {"not UTF-8",
       {MAPI_TO, "Ren\xE9", "SMTP:rene@example.com"},
       MAPI_E_INVALID_RECIPS,
       "Recipient 1 is not written in UTF-8; nothing was handed to the mail client."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Refusal refusal = RefusalFor({{row.recipient}, std::nullopt, std::nullopt, {}});
    EXPECT_EQ(refusal.code, row.code);
    EXPECT_EQ(refusal.text, row.text);
  }
}

TEST(ComposeRequest, TextThatIsNotUtf8IsRefused) {
  Refusal subject = RefusalFor({{}, "Caf\xE9", std::nullopt, {}});
  EXPECT_EQ(subject.code, MAPI_E_FAILURE);
  EXPECT_EQ(subject.text,
            "The subject is not written in UTF-8; nothing was handed to the mail client.");
  Refusal body = RefusalFor({{}, std::nullopt, "\xC0\xAF", {}});  // an overlong '/'
  EXPECT_EQ(body.code, MAPI_E_FAILURE);
  EXPECT_EQ(body.text,
            "The message text is not written in UTF-8; nothing was handed to the mail client.");
}

TEST(ComposeRequest, LineBreaksInSubjectAndNamesBecomeBlanksAndTheBodyKeepsThem) {
  ComposeRequest request = RequestFor(
      {{{MAPI_TO, "A\r\nB\nC\rD", "SMTP:a@example.com"}}, "one\r\ntwo\n\nthree", "l1\r\nl2\n", {}});
  ASSERT_EQ(request.recipients.size(), 1u);
  EXPECT_EQ(request.recipients[0].name, "A B C D");
  EXPECT_EQ(request.subject, "one two  three");
  EXPECT_EQ(request.body, "l1\r\nl2\n");
}

TEST(ComposeRequest, RelativeAttachmentPathsAreTakenFromTheCurrentFolder) {
  struct Row {
    const char* label;
    const char* path;
    const char* directory;
    const char* expected;
  };
  const Row rows[] = {
      {"plain name", "r.pdf", "/home/ann", "/home/ann/r.pdf"},
      {"dot slash", "./out/./r.pdf", "/home/ann", "/home/ann/out/./r.pdf"},
      {"parent kept", "../r.pdf", "/home/ann", "/home/ann/../r.pdf"},
      {"root folder", "r.pdf", "/", "/r.pdf"},
      {"absolute untouched", "/srv/r.pdf", "/home/ann", "/srv/r.pdf"},
      {"absolute with unknown folder", "/srv/r.pdf", "", "/srv/r.pdf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ComposeRequest request =
        RequestFor({{}, std::nullopt, std::nullopt, {row.path}}, row.directory);
    EXPECT_EQ(request.attachments, std::vector<std::string>{row.expected});
  }
  Refusal unknown = RefusalFor({{}, std::nullopt, std::nullopt, {"r.pdf"}}, "");
  EXPECT_EQ(unknown.code, MAPI_E_ATTACHMENT_NOT_FOUND);
  EXPECT_EQ(unknown.text,
            "The attachment \"r.pdf\" cannot be found (the current folder is unknown); nothing "
            "was handed to the mail client.");
}

// ---------------------------------------------------------------------------------------------
// The route chosen from the handler's command line.

TEST(HandlerCommand, RouteAndProgramComeFromTheCommandLine) {
  struct Row {
    const char* label;
    std::vector<std::string> words;
    ComposeRoute route;
    std::string program;
    std::vector<std::string> environment;
  };
  const Row rows[] = {
      {"thunderbird by path",
       {"/usr/bin/thunderbird", "%u"},
       ComposeRoute::kThunderbird,
       "/usr/bin/thunderbird",
       {}},
      {"a fork", {"betterbird", "%u"}, ComposeRoute::kThunderbird, "betterbird", {}},
      {"claws with its own option",
       {"claws-mail", "--compose", "%u"},
       ComposeRoute::kClawsMail,
       "claws-mail",
       {}},
      {"evolution", {"evolution", "%U"}, ComposeRoute::kEvolution, "evolution", {}},
      {"kmail", {"kmail", "-qwindowtitle", "%c", "%u"}, ComposeRoute::kKMail, "kmail", {}},
      {"snap behind env",
       {"env", "BAMF_DESKTOP_FILE_HINT=/x.desktop", "/snap/bin/thunderbird", "%u"},
       ComposeRoute::kThunderbird,
       "/snap/bin/thunderbird",
       {"BAMF_DESKTOP_FILE_HINT=/x.desktop"}},
      {"env with an option",
       {"env", "-u", "HOME", "thunderbird", "%u"},
       ComposeRoute::kMailtoUri,
       "env",
       {}},
      {"env and nothing else",
       {"/usr/bin/env", "A=b"},
       ComposeRoute::kMailtoUri,
       "/usr/bin/env",
       {}},
      {"flatpak",
       {"flatpak", "run", "org.mozilla.Thunderbird", "%u"},
       ComposeRoute::kMailtoUri,
       "flatpak",
       {}},
      {"another client", {"sylpheed", "%u"}, ComposeRoute::kMailtoUri, "sylpheed", {}},
      {"name only alike",
       {"thunderbird-wrapper", "%u"},
       ComposeRoute::kMailtoUri,
       "thunderbird-wrapper",
       {}},
      {"no command line", {}, ComposeRoute::kMailtoUri, "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HandlerCommand command = ReadHandlerCommand(row.words);
    EXPECT_EQ(command.route, row.route);
    EXPECT_EQ(command.program, row.program);
    EXPECT_EQ(command.environment, row.environment);
  }
}

TEST(HandlerCommand, HandlersOwnArgumentsAreNotPassedOn) {
  ComposeRequest request = RequestFor(
      {{{MAPI_TO, std::nullopt, "SMTP:ann@example.com"}}, std::nullopt, std::nullopt, {}});
  HandlerCommand command =
      ReadHandlerCommand(std::vector<std::string>{"claws-mail", "--send", "%u"});
  ComposeLaunch launch = LaunchFor(request, command);
  EXPECT_EQ(launch.argv,
            (std::vector<std::string>{"claws-mail", "--compose", "mailto:ann@example.com"}));
}

TEST(ComposeRoutes, NotCarriedTextNamesEachFile) {
  EXPECT_EQ(NotCarriedText(std::vector<std::string>{"/home/ann/a.pdf", "/home/ann/b, c.txt"}),
            "The mail client was opened without these attachments, which it cannot take from "
            "mailprep; please attach them by hand:\n/home/ann/a.pdf\n/home/ann/b, c.txt");
}

}  // namespace
}  // namespace mailprep
