#pragma once

// How a mail client reads a recipient's display name from what we hand it, and the form in
// which it keeps the name as text. A name a client would read differently (split into more
// recipients, merged with the next one, or shown changed) is not handed to it: the recipient
// goes with the address alone, and the user is told. Each client's own reader is in its file
// under clients/; the forms several share are here. Pure: no I/O.

#include <string>
#include <string_view>

namespace mailprep {

struct NameReader {
  // Whether the client reads `name`, handed over as `phrase(name) <address>`, back as exactly
  // that text and as one recipient. Names given are not empty, trimmed and on one line.
  bool (*keeps)(std::string_view name, std::string_view address);
  std::string (*phrase)(std::string_view name);
};

bool KeepsEveryName(std::string_view name, std::string_view address);
std::string EscapedQuotedString(std::string_view name);
std::string NameAsEncodedWords(std::string_view name);
bool KeepsNameWithoutEncodedWord(std::string_view name, std::string_view address);
bool KeepsNameWithoutQuoteBackslashOrEncodedWord(std::string_view name, std::string_view address);
std::string PlainQuotedString(std::string_view name);

// Constant expressions, so that a client holding one is initialized before any code runs.
// A quoted string with backslash escapes, read without RFC 2047 decoding (the handlers
// whose reader we do not know).
inline constexpr NameReader kQuotedStringNames{KeepsEveryName, EscapedQuotedString};
// A quoted string with backslash escapes, read with encoded words decoded, quoted or not: a name
// holding "=?" is not kept (Evolution and KMail).
inline constexpr NameReader kDecodedQuotedStringNames{KeepsNameWithoutEncodedWord,
                                                      EscapedQuotedString};
// A message header read by an RFC 5322 parser with RFC 2047 decoding (a draft file): every
// name goes as encoded words, decoded once.
inline constexpr NameReader kEncodedHeaderNames{KeepsEveryName, NameAsEncodedWords};
// A quoted string that knows no escape, read with encoded words decoded: a name holding '"',
// '\' or "=?" is not kept (Claws Mail splits at its quotes; Balsa and Geary read their own
// entries back as text, and lose them there).
inline constexpr NameReader kPlainQuotedNames{KeepsNameWithoutQuoteBackslashOrEncodedWord,
                                              PlainQuotedString};

// Whether `reader` keeps `name` beside `address`; an empty name is always kept.
bool KeepsName(const NameReader& reader, std::string_view name, std::string_view address);

// The mailbox `name <address>` in the form `reader` keeps, or the address alone when the name is
// empty. Only for names it keeps.
std::string MailboxFor(const NameReader& reader, std::string_view name, std::string_view address);

// `text` as RFC 2047 "B" encoded words of UTF-8, each at most 75 characters, separated by
// `separator` (a blank, or a folded header line). Words end on whole characters.
std::string EncodedWords(std::string_view text, std::string_view separator);

enum class QuoteEscapes { kNone, kBackslash };  // kBackslash: '"' and '\' escaped
std::string QuotedString(std::string_view name, QuoteEscapes escapes);

// "=?", which starts an encoded word: a client that decodes them would show something else.
bool HasEncodedWordMark(std::string_view text);
bool IsAscii(std::string_view text);
// Without RFC 5322 specials or a quote: a phrase of plain words.
bool IsPlainPhrase(std::string_view name);

}  // namespace mailprep
