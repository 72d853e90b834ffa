#include "mapi/recipient_names.h"

#include <algorithm>
#include <cstddef>

#include "mapi/compose_text.h"

namespace mailprep {
namespace {

// 45 bytes make 60 base64 characters: with "=?UTF-8?B?" and "?=" a word of 72, within 75.
constexpr std::size_t kEncodedWordBytes = 45;
constexpr std::string_view kEncodedWordStart = "=?UTF-8?B?";
constexpr std::string_view kEncodedWordEnd = "?=";
constexpr std::string_view kEncodedWordMark = "=?";

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t index = 0; index < bytes.size(); index += 3) {
    unsigned value = static_cast<unsigned char>(bytes[index]) << 16;
    if (index + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[index + 1]) << 8;
    if (index + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[index + 2]);
    encoded += kDigits[(value >> 18) & 0x3F];
    encoded += kDigits[(value >> 12) & 0x3F];
    encoded += index + 1 < bytes.size() ? kDigits[(value >> 6) & 0x3F] : '=';
    encoded += index + 2 < bytes.size() ? kDigits[value & 0x3F] : '=';
  }
  return encoded;
}

char32_t LastCodePoint(std::string_view text) {
  std::size_t index = text.size() - 1;
  while (index > 0 && IsContinuationByte(text[index])) --index;
  return CodePointAt(text, index);
}

// JavaScript's '.' matches no line terminator: a regular expression over the display text
// would stop at one.
bool HasJavaScriptLineTerminator(std::string_view text) {
  return Contains(text, "\xE2\x80\xA8") || Contains(text, "\xE2\x80\xA9");
}

// makeFromDisplayAddress in Thunderbird's MimeJSComponents, for one `name <address>` display
// text: true when it yields exactly one mailbox, with that name and that address.
bool ThunderbirdDisplayKeeps(std::string_view name, std::string_view address) {
  std::string display = std::string(name) + " <" + std::string(address) + ">";
  constexpr auto npos = std::string::npos;
  // Semicolons become commas unless a ':' comes before one of them (group syntax).
  auto semicolon = display.find(';');
  if (semicolon != npos) {
    auto colon = display.find(':');
    if (colon == npos || display.find(';', colon) == npos) return false;
  }
  // The list is cut at the first comma behind the first '@', or the first '>' that follows a
  // '<', whichever comes first.
  auto lt = display.find('<');
  auto gt = display.find('>');
  auto at = display.find('@');
  std::size_t start = 0;
  if (lt != npos && gt != npos && gt > lt) start = gt;
  if (at != npos) start = std::min(start, at);
  auto comma = display.find(',', start);
  if (comma != npos && comma > 0) return false;
  // _makeSingleAddress: quoted strings holding angle brackets are cut out first.
  if (Contains(name, "\"") && name.find_first_of("<>") != std::string_view::npos) return false;
  // /(<([^><]*)>[^<]*)+/: the address is the last bracketed part of the first run of them.
  auto closingAfter = [&](std::size_t open) -> std::size_t {
    auto next = display.find_first_of("<>", open + 1);
    return next != npos && display[next] == '>' ? next : npos;
  };
  std::size_t open = display.find('<');
  while (open != npos && closingAfter(open) == npos) open = display.find('<', open + 1);
  if (open == npos) return false;
  std::string found;
  while (open != npos) {
    std::size_t close = closingAfter(open);
    if (close == npos) break;
    found = display.substr(open + 1, close - open - 1);
    open = display.find('<', close + 1);
  }
  if (found != address) return false;
  std::size_t position = display.rfind("<" + found + ">");
  std::string_view before = std::string_view(display).substr(0, position);
  // The name is what stands before it, trimmed the JavaScript way.
  while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
  return before == name;
}

// RFC 5322 specials and the quote: a name with none of them is a phrase of plain words.
bool IsPlainPhrase(std::string_view name) {
  return name.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos;
}

std::string QuotedString(std::string_view name, bool escape) {
  std::string quoted = "\"";
  for (char c : name) {
    if (escape && (c == '"' || c == '\\')) quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

bool KeepsName(NameReader reader, std::string_view name, std::string_view address) {
  if (name.empty()) return true;
  switch (reader) {
    case NameReader::kThunderbird:
      if (IsUnicodeBlank(CodePointAt(name, 0)) || IsUnicodeBlank(LastCodePoint(name))) {
        return false;
      }
      if (HasJavaScriptLineTerminator(name) || HasJavaScriptLineTerminator(address)) return false;
      // The pills are read once more as a header, encoded words decoded.
      if (Contains(name, kEncodedWordMark)) return false;
      return ThunderbirdDisplayKeeps(name, address);
    case NameReader::kClawsMail:
      return name.find_first_of("\"\\") == std::string_view::npos &&
             !Contains(name, kEncodedWordMark);
    case NameReader::kSylpheed:
      if (name.find_first_of("\"\\") != std::string_view::npos) return false;
      if (Contains(name, kEncodedWordMark)) return false;
      return IsAscii(name) || IsPlainPhrase(name);
    case NameReader::kEvolution:
      return !Contains(name, kEncodedWordMark);
    case NameReader::kEncodedHeader:
    case NameReader::kQuotedString:
      return true;
  }
  return false;
}

std::string MailboxFor(NameReader reader, std::string_view name, std::string_view address) {
  if (name.empty()) return std::string(address);
  std::string phrase;
  switch (reader) {
    case NameReader::kThunderbird:
    case NameReader::kEncodedHeader:
      phrase = EncodedWords(name, " ");
      break;
    case NameReader::kClawsMail:
      phrase = QuotedString(name, false);
      break;
    case NameReader::kSylpheed:
      phrase = IsAscii(name) ? QuotedString(name, false) : std::string(name);
      break;
    case NameReader::kEvolution:
    case NameReader::kQuotedString:
      phrase = QuotedString(name, true);
      break;
  }
  return phrase + " <" + std::string(address) + ">";
}

std::string EncodedWords(std::string_view text, std::string_view separator) {
  std::string words;
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), kEncodedWordBytes);
    while (length < text.size() && length > 0 && IsContinuationByte(text[length])) --length;
    if (!words.empty()) words += separator;
    words.append(kEncodedWordStart).append(Base64(text.substr(0, length))).append(kEncodedWordEnd);
    text.remove_prefix(length);
  }
  return words;
}

}  // namespace mailprep
