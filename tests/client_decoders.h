#pragma once

// What a mail client makes of the command line a compose route builds, decoded by the client's
// own documented parsing rules, and what it must come out as. Shared by the unit tests and the
// fuzzer, so that both hold the routes to the same reading.

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "mapi/compose_routes.h"

namespace mailprep::client_decoders {

struct Mailbox {
  std::string name;
  std::string address;
  bool operator==(const Mailbox&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Mailbox& mailbox) {
  return out << "{\"" << mailbox.name << "\", " << mailbox.address << "}";
}

struct DecodedMail {
  bool composeWindow = false;
  std::vector<Mailbox> to, cc, bcc;
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;
  std::vector<std::string> strays;  // anything else the client would act on
  bool operator==(const DecodedMail&) const = default;
};

inline bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// %XX into its byte; a '%' without two hex digits stays as it is.
inline std::string PercentDecode(std::string_view text) {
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

// Well-formed UTF-8 as JavaScript's decoder and Qt's take it: no overlong forms, surrogates or
// values past U+10FFFF.
inline bool IsValidUtf8(std::string_view text) {
  for (std::size_t index = 0; index < text.size();) {
    auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF5 ? 0
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC2 ? 2
                                        : 0;
    if (length == 0 || index + length > text.size()) return false;
    for (std::size_t next = 1; next < length; ++next) {
      if ((static_cast<unsigned char>(text[index + next]) & 0xC0) != 0x80) return false;
    }
    if (length > 2) {
      auto second = static_cast<unsigned char>(text[index + 1]);
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
          (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
        return false;
      }
    }
    index += length;
  }
  return true;
}

// JavaScript's decodeURIComponent: throws (here: nullopt) on a malformed escape or on bytes that
// are not UTF-8.
inline std::optional<std::string> DecodeUriComponent(std::string_view text) {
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

inline std::string Trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// One RFC 5322 mailbox: `"Name" <address>`, `Name <address>` or a bare address.
inline Mailbox ParseMailbox(std::string_view text) {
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
inline std::vector<Mailbox> ParseAddressList(std::string_view text) {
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

inline std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

inline bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t index = 0; index < prefix.size(); ++index) {
    if (std::tolower(static_cast<unsigned char>(text[index])) != prefix[index]) return false;
  }
  return true;
}

inline std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A file URL as Gecko, GIO and Qt turn it back into a local path.
inline std::optional<std::string> PathOfFileUrl(std::string_view url) {
  if (!url.starts_with("file://")) return std::nullopt;
  return PercentDecode(url.substr(std::string_view("file://").size()));
}

// Thunderbird: `-compose` followed by one key=value list, split by its compose window's
// GetArgs: commas outside quoted values separate pairs; a value that starts and ends with a
// quote is taken as it is, any other is decodeURIComponent'ed (raw when that throws); the first
// pair of a key wins. The attachment value is a comma-separated list of URLs.
inline DecodedMail DecodeThunderbird(const std::vector<std::string>& argv) {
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
inline DecodedMail DecodeMailtoUri(std::string_view uri) {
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
inline DecodedMail DecodeEvolution(const std::vector<std::string>& argv) {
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
inline DecodedMail DecodeClawsMail(const std::vector<std::string>& argv) {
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
// Qt reads every word, and the path of a file URL, as UTF-8: other bytes would not survive.
inline DecodedMail DecodeKMail(const std::vector<std::string>& argv) {
  DecodedMail mail;
  for (std::size_t index = 1; index < argv.size(); ++index) {
    if (!IsValidUtf8(argv[index])) mail.strays.push_back("not UTF-8: " + argv[index]);
  }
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
          if (!IsValidUtf8(*path)) mail.strays.push_back("path not UTF-8: " + *path);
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

// The body as the route delivers it: mailto routes carry every line break as CR LF.
enum class BodyLines { kAsGiven, kCrLf };
// Claws Mail knows no escaped quote in a name: the route writes it as an apostrophe.
enum class NamesAsGiven { kYes, kQuoteAsApostrophe };
// A route that cannot take attachments names them to the user instead.
enum class Attachments { kCarried, kNotCarried };

inline std::vector<Mailbox> Expected(const ComposeRequest& request, RecipientRole role,
                                     NamesAsGiven names) {
  std::vector<Mailbox> mailboxes;
  for (const ComposeRecipient& recipient : request.recipients) {
    if (recipient.role != role) continue;
    std::string name = recipient.name;
    if (names == NamesAsGiven::kQuoteAsApostrophe)
      std::replace(name.begin(), name.end(), '"', '\'');
    mailboxes.push_back({name, recipient.address});
  }
  return mailboxes;
}

inline std::string WithCrLf(std::string_view text) {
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

// The mail a client must decode from the route's command line: the request's fields, a compose
// window, and nothing else.
inline DecodedMail ExpectedMail(const ComposeRequest& request, BodyLines lines, NamesAsGiven names,
                                Attachments attachments) {
  DecodedMail mail;
  mail.composeWindow = true;
  mail.to = Expected(request, RecipientRole::kTo, names);
  mail.cc = Expected(request, RecipientRole::kCc, names);
  mail.bcc = Expected(request, RecipientRole::kBcc, names);
  mail.subject = request.subject;
  mail.body = lines == BodyLines::kCrLf ? WithCrLf(request.body) : request.body;
  if (attachments == Attachments::kCarried) mail.attachments = request.attachments;
  return mail;
}

}  // namespace mailprep::client_decoders
