/*
 * Builds the text a mail client receives for a recipient and tells beforehand whether the client
 * would read the name back unchanged. A NameReader pairs a test with a way of writing the name,
 * and the small functions here fill those two places. KeepsName has to be asked first, because
 * MailboxFor writes whatever name it is given without testing it. The written forms rest on two
 * builders, QuotedString and EncodedWords.
 */
#include "desktop/recipient_names.h"

#include <algorithm>
#include <cstddef>

#include "base/utf8.h"

namespace mailprep {
namespace {

// 45 bytes make 60 base64 characters: with "=?UTF-8?B?" and "?=" a word of 72, within 75.
constexpr std::size_t kEncodedWordBytes = 45;
constexpr std::string_view kEncodedWordStart = "=?UTF-8?B?";
constexpr std::string_view kEncodedWordEnd = "?=";

// Packs three bytes into 24 bits and writes them as four digits of six bits; '=' stands for each
// byte lacking in the last group. "Hi" becomes the value 0x486900 and then "SGk=".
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

}  // namespace

bool KeepsEveryName(std::string_view, std::string_view) { return true; }

std::string EscapedQuotedString(std::string_view name) {
  return QuotedString(name, QuoteEscapes::kBackslash);
}

std::string NameAsEncodedWords(std::string_view name) { return EncodedWords(name, " "); }

bool KeepsNameWithoutEncodedWord(std::string_view name, std::string_view) {
  return !HasEncodedWordMark(name);
}

bool KeepsNameWithoutQuoteBackslashOrEncodedWord(std::string_view name, std::string_view) {
  return name.find_first_of("\"\\") == std::string_view::npos && !HasEncodedWordMark(name);
}

std::string PlainQuotedString(std::string_view name) {
  return QuotedString(name, QuoteEscapes::kNone);
}

// An empty name returns before the reader is called, as the reader's test expects a name that is
// not empty.
bool KeepsName(const NameReader& reader, std::string_view name, std::string_view address) {
  return name.empty() || reader.keeps(name, address);
}

std::string MailboxFor(const NameReader& reader, std::string_view name, std::string_view address) {
  if (name.empty()) return std::string(address);
  return reader.phrase(name) + " <" + std::string(address) + ">";
}

std::string EncodedWords(std::string_view text, std::string_view separator) {
  std::string words;
  while (!text.empty()) {
    // The cut moves back while the byte after it continues a character. With 46 bytes whose last
    // two form one character, 45 would split it, so the first word takes 44 bytes and the second
    // takes 2.
    std::size_t length = std::min(text.size(), kEncodedWordBytes);
    while (length < text.size() && length > 0 && IsUtf8ContinuationByte(text[length])) --length;
    if (!words.empty()) words += separator;
    words.append(kEncodedWordStart).append(Base64(text.substr(0, length))).append(kEncodedWordEnd);
    text.remove_prefix(length);
  }
  return words;
}

std::string QuotedString(std::string_view name, QuoteEscapes escapes) {
  std::string quoted = "\"";
  for (char c : name) {
    if (escapes == QuoteEscapes::kBackslash && (c == '"' || c == '\\')) quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

bool HasEncodedWordMark(std::string_view text) { return text.find("=?") != std::string_view::npos; }

// The cast matters where char is signed: a byte from 0x80 up would be negative there and pass as
// less than 0x80. Empty text counts as ASCII.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Looks only for the listed characters, so an empty name and bytes from 0x80 up pass.
bool IsPlainPhrase(std::string_view name) {
  return name.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos;
}

}  // namespace mailprep
