#pragma once

// How each mail client reads a recipient's display name from what we hand it, and the form in
// which it keeps the name as text. A name a client would read differently (split into more
// recipients, merged with the next one, or shown changed) is not handed to it: the recipient
// goes with the address alone, and the user is told. Pure: no I/O.

#include <string>
#include <string_view>

namespace mailprep {

enum class NameReader {
  // Thunderbird: the -compose list is parsed with RFC 2047 decoding (also inside quotes); each
  // mailbox is then turned into the display text `name <address>` and parsed again by
  // makeFromDisplayAddress, which splits at a comma after an '@', reads the first <...> as the
  // address and turns ';' into ','; what that gives is read once more as a header, with encoded
  // words decoded again.
  kThunderbird,
  // Claws Mail: the mailto's address lists are split at commas outside double quotes, which
  // toggle and know no escape; the entry's text is written to the message as it stands, so a
  // backslash or an encoded word in it is read differently from the saved message.
  kClawsMail,
  // Sylpheed: splits like Claws Mail, and encodes a quoted name that is not ASCII together with
  // its quotes; a name of plain words is written unquoted, each word encoded as needed.
  kSylpheed,
  // A message header read by an RFC 5322 parser with RFC 2047 decoding (NeoMutt's and Mutt's
  // draft file): every name goes as encoded words, decoded once.
  kEncodedHeader,
  // Evolution: its mailto's address lists are read by Camel as quoted strings with escapes, and
  // encoded words in a name are decoded, quoted or not, and decoded again when the composer
  // reads its own fields (seen in its saved drafts).
  kEvolution,
  // A quoted string with backslash escapes, read without RFC 2047 decoding (KMail, and the
  // generic mailto route, whose reader we do not know).
  kQuotedString,
};

// Whether `reader` reads `name`, handed over in its form beside `address`, back as exactly
// that text and as one recipient. Names are trimmed and on one line.
bool KeepsName(NameReader reader, std::string_view name, std::string_view address);

// The mailbox `name <address>` in the form `reader` keeps, or the address alone when the name is
// empty. Only for names it keeps.
std::string MailboxFor(NameReader reader, std::string_view name, std::string_view address);

// `text` as RFC 2047 "B" encoded words of UTF-8, each at most 75 characters, separated by
// `separator` (a blank, or a folded header line). Words end on whole characters.
std::string EncodedWords(std::string_view text, std::string_view separator);

}  // namespace mailprep
