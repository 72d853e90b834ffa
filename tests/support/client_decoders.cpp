/*
 * Reads the command lines, mailto URIs and compose files meant for several mail clients back into
 * a DecodedMail, imitating how each client parses them, so that tests can compare the result with
 * ExpectedMail. Helpers for percent escapes, UTF-8, line ends and encoded words come first;
 * address list readers build on them, and the decoders at the end choose the combination that fits
 * their client. The order of these steps differs on purpose, since it decides whether an escaped
 * comma separates recipients or belongs to a name. Words, fields and values a decoder can't place
 * are noted in strays, which ExpectedMail doesn't fill, so leftovers show up as a difference.
 */
#include "client_decoders.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

namespace mailprep::client_decoders {

// The name is printed in quotes, so an empty one stays visible in a failure message.
std::ostream& operator<<(std::ostream& out, const Mailbox& mailbox) {
  return out << "{\"" << mailbox.name << "\", " << mailbox.address << "}";
}

// Compares ranges directly, which works for negative char values too; std::isxdigit must not be
// given those.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked IsHexDigit. Setting bit 0x20 folds capitals to small letters: 'B'
// is 0x42, becomes 0x62, and 0x62 - 'a' + 10 gives 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Lenient: a '%' without two hex digits after it is copied as it stands, so "%41%zz" gives
// "Az"-like text only for its first escape, namely "A%zz". The output isn't scanned again, so
// "%2541" becomes "%41" and not "A". Decoders that must notice bad escapes check for them before
// calling this.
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

// Walks from lead byte to lead byte. The length is 0 for bytes that can't begin a character:
// continuation bytes, 0xC0 and 0xC1, which could only start overlong forms, and 0xF5 upwards. A
// sequence cut off by the end of the text is invalid; empty text is valid.
bool IsValidUtf8(std::string_view text) {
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
    // Some lead bytes narrow the range of the second byte: 0xE0 and 0xF0 would otherwise allow
    // overlong forms, 0xED the surrogates from U+D800, and 0xF4 code points above U+10FFFF.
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

// Behaves like JavaScript's decodeURIComponent, with nullopt where that would throw. Escapes are
// checked first because PercentDecode would let a broken one through. A lone "%E9" also fails: it
// decodes to a lead byte with no continuation.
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

// Strips blanks and tabs only; line breaks at the ends stay. Text of nothing but blanks gives an
// empty string.
std::string Trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// CR LF counts as one line end and a lone CR as another, so "a\r\nb\rc" becomes "a\nb\nc".
std::string WithLf(std::string_view text) {
  std::string lines;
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

// Keeps empty parts and returns at least one: "a,,b" gives three parts, empty text gives one empty
// part. Callers therefore have to cope with empty fields.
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

namespace {

// An encoded word's charset, its RFC 2231 language left out.
bool IsLatin1(std::string_view charset) {
  // When there is no '*', find returns npos and substr takes the whole charset, so "ISO-8859-1"
  // and "iso-8859-1*fr" both match.
  std::string name = Lower(std::string(charset.substr(0, charset.find('*'))));
  return name == "iso-8859-1" || name == "latin1";
}

// Latin-1 bytes equal their code points, so those from 0x80 up take two UTF-8 bytes. For 0xE9 the
// upper two bits give 0xC0 | 3 = 0xC3 and the lower six give 0x80 | 0x29 = 0xA9.
std::string Latin1AsUtf8(std::string_view bytes) {
  std::string utf8;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

// Replaces RFC 2047 encoded words by their text and drops the blanks between two neighbouring
// ones, so "a =?utf-8?Q?b?= =?utf-8?Q?c?=" reads "a bc". A word that can't be decoded stays in the
// output as written. Apart from Latin-1, the charset is ignored and the bytes are passed on
// unchanged.
std::string DecodeEncodedWords(std::string_view text) {
  // Collects six bits per digit and emits a byte once eight are there. "TQ==" has digits 19 and
  // 16, so value is 19 * 64 + 16 = 1232; shifted right by the 4 spare bits, it gives 77, 'M'.
  // Older bits may run off the top of value, since only the newest ones are read. A character
  // outside the alphabet rejects the whole word.
  auto base64 = [](std::string_view digits) -> std::optional<std::string> {
    static const std::string kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned value = 0;
    int bits = 0;
    for (char c : digits) {
      if (c == '=') break;
      auto position = kDigits.find(c);
      if (position == std::string::npos) return std::nullopt;
      value = (value << 6) | static_cast<unsigned>(position);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes += static_cast<char>((value >> bits) & 0xFF);
      }
    }
    return bytes;
  };
  std::string decoded;
  // Blanks are held back until it is known what follows them: an encoded word right after another
  // one discards them, other text writes them out.
  std::string pendingBlanks;
  bool afterWord = false;
  std::size_t index = 0;
  while (index < text.size()) {
    if (text.substr(index, 2) == "=?") {
      auto charsetEnd = text.find('?', index + 2);
      auto encodingEnd =
          charsetEnd == std::string_view::npos ? charsetEnd : text.find('?', charsetEnd + 1);
      // The search begins after the '?' that closes the encoding. In "=?utf-8?Q?=41?=" that '?'
      // and the '=' of the payload would otherwise pass for the end of the word.
      auto end =
          encodingEnd == std::string_view::npos ? encodingEnd : text.find("?=", encodingEnd + 1);
      // The encoding must be exactly one character long. If an earlier search failed, end is npos
      // as well, so the first test covers all three positions.
      if (end != std::string_view::npos && encodingEnd == charsetEnd + 2) {
        char encoding =
            static_cast<char>(std::toupper(static_cast<unsigned char>(text[charsetEnd + 1])));
        std::string_view payload = text.substr(encodingEnd + 1, end - encodingEnd - 1);
        std::optional<std::string> bytes;
        if (encoding == 'B') {
          bytes = base64(payload);
        } else if (encoding == 'Q') {
          std::string q;
          for (std::size_t at = 0; at < payload.size(); ++at) {
            // In the Q encoding '_' stands for a blank and =XX for a byte; an '=' without two hex
            // digits is kept as it is.
            if (payload[at] == '_') {
              q += ' ';
            } else if (payload[at] == '=' && at + 2 < payload.size() + 0 &&
                       IsHexDigit(payload[at + 1]) && IsHexDigit(payload[at + 2])) {
              q += static_cast<char>(HexValue(payload[at + 1]) * 16 + HexValue(payload[at + 2]));
              at += 2;
            } else {
              q += payload[at];
            }
          }
          bytes = q;
        }
        if (bytes && IsLatin1(text.substr(index + 2, charsetEnd - index - 2))) {
          bytes = Latin1AsUtf8(*bytes);
        }
        if (bytes) {
          // The blanks matter only when plain text, or nothing, came before this word.
          if (!afterWord) decoded += pendingBlanks;
          pendingBlanks.clear();
          decoded += *bytes;
          afterWord = true;
          index = end + 2;
          continue;
        }
      }
    }
    // Reached for plain characters and for a "=?" that turned out not to start a valid word; then
    // just the '=' is consumed and scanning goes on behind it.
    char c = text[index++];
    // afterWord is left untouched here, because a blank after an encoded word doesn't yet tell
    // whether another encoded word follows.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      pendingBlanks += c;
      continue;
    }
    decoded += pendingBlanks;
    pendingBlanks.clear();
    decoded += c;
    afterWord = false;
  }
  if (!afterWord) decoded += pendingBlanks;
  return decoded;
}

// Splits at commas while an odd or even count of '"' decides what is quoted; a backslash has no
// meaning here, unlike in ParseAddressList. The list "\"Doe, Ann\" <a@b>, c@d" gives Doe, Ann with
// a@b, and a nameless c@d.
std::vector<Mailbox> QuoteToggledList(const std::string& list) {
  std::vector<Mailbox> mailboxes;
  std::size_t begin = 0;
  bool inQuote = false;
  auto add = [&](std::size_t end) {
    std::string entry = list.substr(begin, end - begin);
    // For an entry of blanks only, the search gives npos and the erase empties it, so stray commas
    // produce no mailbox.
    entry.erase(0, entry.find_first_not_of(" \t"));
    if (entry.empty()) return;
    Mailbox mailbox;
    auto open = entry.rfind('<');
    if (open != std::string::npos && entry.back() == '>') {
      // The 2 stands for the two brackets: "A <b>" has size 5 and its '<' at 2, which leaves 5 - 2
      // - 2 = 1 character, "b".
      mailbox.address = entry.substr(open + 1, entry.size() - open - 2);
      std::string name = Trim(entry.substr(0, open));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
      }
      mailbox.name = name;
    } else {
      mailbox.address = Trim(entry);
    }
    mailboxes.push_back(mailbox);
  };
  for (std::size_t index = 0; index < list.size(); ++index) {
    if (list[index] == '"') inQuote = !inQuote;
    if (list[index] == ',' && !inQuote) {
      add(index);
      begin = index + 1;
    }
  }
  // The last entry has no comma behind it and must be added by hand.
  add(list.size());
  return mailboxes;
}

std::string JavaScriptTrim(std::string_view text) {
  // Returns how many bytes to cut, with 0 ending the loops below. The no-break space U+00A0, which
  // JavaScript also trims, takes two bytes in UTF-8, hence the 2.
  auto blankAtStart = [](std::string_view t) -> std::size_t {
    if (!t.empty() && std::string_view(" \t\r\n\v\f").find(t.front()) != std::string_view::npos)
      return 1;
    if (t.starts_with("\xC2\xA0")) return 2;
    return 0;
  };
  auto blankAtEnd = [](std::string_view t) -> std::size_t {
    if (!t.empty() && std::string_view(" \t\r\n\v\f").find(t.back()) != std::string_view::npos)
      return 1;
    if (t.ends_with("\xC2\xA0")) return 2;
    return 0;
  };
  while (std::size_t n = blankAtStart(text)) text.remove_prefix(n);
  while (std::size_t n = blankAtEnd(text)) text.remove_suffix(n);
  return std::string(text);
}

// Splits one recipient into name and address. Without a '<' and a later '>' the whole input is the
// address. Otherwise the address is looked for in a copy freed of quoted text with brackets, while
// the name is cut from the uncleaned input.
Mailbox ThunderbirdSingleAddress(std::string input) {
  input = JavaScriptTrim(input);
  if (input.size() >= 2 && input.front() == '"' && input.back() == '"') {
    input = input.substr(1, input.size() - 2);
  }
  auto lt = input.find('<');
  if (lt == std::string::npos || input.find('>', lt) == std::string::npos) return {"", input};
  // input.replace(/".*[<>]+.*"/g, ""): greedy, from each leftmost quote to the last quote that
  // has an angle bracket between.
  std::string cleaned;
  for (std::size_t index = 0; index < input.size();) {
    // With "\"A <x>\" <a@b>" the first quote is at 0, the last at 6 and a bracket at 3 lies
    // between, so copying resumes at 7 and cleaned holds only " <a@b>". The x inside the name
    // can't be taken for the address.
    if (input[index] == '"') {
      auto last = input.rfind('"');
      auto bracket = input.find_first_of("<>", index + 1);
      if (last > index && bracket != std::string::npos && bracket < last) {
        index = last + 1;
        continue;
      }
    }
    cleaned += input[index++];
  }
  // /(<([^><]*)>[^<]*)+/.exec(cleaned): the last bracketed part of the first run.
  auto closing = [&](std::size_t open) {
    auto next = cleaned.find_first_of("<>", open + 1);
    return next != std::string::npos && cleaned[next] == '>' ? next : std::string::npos;
  };
  std::size_t open = cleaned.find('<');
  while (open != std::string::npos && closing(open) == std::string::npos) {
    open = cleaned.find('<', open + 1);
  }
  std::string address;
  // Each further pair overwrites the address, so "<a> x <b>" ends with "b".
  while (open != std::string::npos && closing(open) != std::string::npos) {
    auto close = closing(open);
    address = cleaned.substr(open + 1, close - open - 1);
    open = cleaned.find('<', close + 1);
  }
  // The name is what precedes the last place where the bracketed address occurs in the input. If
  // it doesn't occur there, the input less its final character serves as the name.
  auto at = input.rfind("<" + address + ">");
  std::string name =
      at == std::string::npos ? input.substr(0, input.size() - 1) : input.substr(0, at);
  return {JavaScriptTrim(name), address};
}

// Splits a displayed list into recipients and hands each one to ThunderbirdSingleAddress. A ':'
// with a ';' somewhere after it marks a group, and then the semicolons are left as they are.
std::vector<Mailbox> ThunderbirdFromDisplay(std::string display) {
  auto colon = display.find(':');
  bool group = colon != std::string::npos && display.find(';', colon) != std::string::npos;
  if (display.find(';') != std::string::npos && !group) {
    // Semicolons outside quotes (an even number of quotes follows) become commas.
    for (std::size_t index = 0; index < display.size(); ++index) {
      if (display[index] != ';') continue;
      auto quotes =
          std::count(display.begin() + static_cast<std::ptrdiff_t>(index), display.end(), '"');
      if (quotes % 2 == 0) display[index] = ',';
    }
  }
  std::vector<Mailbox> output;
  while (!display.empty()) {
    auto lt = display.find('<');
    auto gt = display.find('>');
    auto at = display.find('@');
    std::size_t start = 0;
    // The comma is searched only from the '@' or '>' onwards, whichever comes first, so that
    // commas in a name don't split it. In "Doe, Ann <a@b>, c@d" the '@' is at 11 and the '>' at
    // 13; the search starts at 11 and finds the comma at 14, not the one at 3.
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) start = gt;
    if (at != std::string::npos) start = std::min(start, at);
    auto comma = display.find(',', start);
    std::string piece;
    if (comma != std::string::npos && comma > 0) {
      piece = display.substr(0, comma);
      display = display.substr(comma + 1);
      // Swallows further commas and blanks, so ", ," between two recipients gives no empty piece.
      std::size_t skip = 0;
      while (skip < display.size() &&
             std::string_view(", \t\r\n").find(display[skip]) != std::string_view::npos)
        ++skip;
      display = display.substr(skip);
    } else {
      piece = display;
      display.clear();
    }
    piece.erase(0, piece.find_first_not_of(" \t\r\n"));
    if (!piece.empty()) output.push_back(ThunderbirdSingleAddress(piece));
  }
  return output;
}

// Parses a header value character by character into words of a name (phrase) and an address, with
// atom as the run being collected. The mailboxes are then written as display text without quotes
// and read once more by ThunderbirdFromDisplay, so one mailbox here can still come out as several
// recipients.
std::vector<Mailbox> ThunderbirdPass(std::string_view value) {
  std::vector<Mailbox> parsed;
  std::vector<std::string> phrase;
  std::string address;
  bool angled = false;
  std::string atom;
  // Moves the finished run to the address inside angle brackets, or makes it a new word of the
  // phrase outside them.
  auto flushAtom = [&] {
    if (atom.empty()) return;
    (angled ? address : (phrase.emplace_back(), phrase.back())) += atom;
    atom.clear();
  };
  // With an address, the words form the name, joined by blanks. Without one, they are themselves
  // the address and are joined without blanks, so "a @ b" reads "a@b". State is cleared for the
  // next mailbox; an empty one leaves no entry.
  auto flushMailbox = [&] {
    flushAtom();
    if (!address.empty()) {
      std::string name;
      for (const std::string& word : phrase) name += (name.empty() ? "" : " ") + word;
      parsed.push_back({name, address});
    } else if (!phrase.empty()) {
      std::string bare;
      for (const std::string& word : phrase) bare += word;
      parsed.push_back({"", bare});
    }
    phrase.clear();
    address.clear();
  };
  for (std::size_t index = 0; index < value.size(); ++index) {
    char c = value[index];
    if (c == '\\' && index + 1 < value.size()) {
      atom += value[++index];
    } else if (c == '"' && !angled) {
      flushAtom();
      // The scan steps over escaped characters by two, which can carry end past the text when a
      // backslash comes last or the closing quote is absent; the min below limits the substring
      // for that case.
      auto end = index + 1;
      while (end < value.size() && value[end] != '"') end += value[end] == '\\' ? 2 : 1;
      // Encoded words are decoded before the backslashes are removed, so a backslash that comes
      // out of an encoded word also acts as an escape.
      std::string text =
          DecodeEncodedWords(value.substr(index + 1, std::min(end, value.size()) - index - 1));
      std::string unescaped;
      for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\') ++at;
        if (at < text.size()) unescaped += text[at];
      }
      phrase.push_back(unescaped);
      // Leaves index on the closing quote; the loop's own increment steps past it.
      index = end;
    } else if (c == '=' && index + 1 < value.size() && value[index + 1] == '?') {
      auto end = value.find("?=", index + 2);
      auto question = value.find('?', index + 2);
      question = question == std::string_view::npos ? question : value.find('?', question + 1);
      if (end != std::string_view::npos && question != std::string_view::npos && question < end) {
        // Encoded words separated by blanks only are one.
        std::size_t last = end + 2;
        // Extends last over each following encoded word that only blanks or tabs separate.
        // DecodeEncodedWords then gets the whole run and joins it, and the run counts as a single
        // word of the phrase, so no blank is put back between its pieces.
        while (true) {
          std::size_t next = last;
          while (next < value.size() && (value[next] == ' ' || value[next] == '\t')) ++next;
          if (value.substr(next, 2) != "=?") break;
          auto nextEnd = value.find("?=", next + 2);
          auto nextQuestion = value.find('?', next + 2);
          nextQuestion = nextQuestion == std::string_view::npos ? nextQuestion
                                                                : value.find('?', nextQuestion + 1);
          if (nextEnd == std::string_view::npos || nextQuestion == std::string_view::npos ||
              nextQuestion >= nextEnd)
            break;
          last = nextEnd + 2;
        }
        flushAtom();
        std::string decoded = DecodeEncodedWords(value.substr(index, last - index));
        if (angled) {
          address += decoded;
        } else {
          phrase.push_back(decoded);
        }
        // One less than the end of the run, because the loop adds one.
        index = last - 1;
      } else {
        atom += c;
      }
    } else if (c == '<' && !angled) {
      flushAtom();
      // Until the '>' arrives, quotes, commas, colons and blanks are ordinary address characters,
      // as their branches demand !angled.
      angled = true;
    } else if (c == '>' && angled) {
      flushAtom();
      angled = false;
    } else if ((c == ',' || c == ';') && !angled) {
      flushMailbox();
    } else if (c == ':' && !angled) {
      // In "Team: a@b;" the word before the colon is dropped and only a@b remains.
      atom.clear();
      phrase.clear();  // a group's name
    } else if ((c == ' ' || c == '\t') && !angled) {
      flushAtom();
    } else {
      atom += c;
    }
  }
  // The last mailbox need not be followed by a separator.
  flushMailbox();
  std::vector<Mailbox> recipients;
  for (const Mailbox& mailbox : parsed) {
    std::string display =
        mailbox.name.empty() ? mailbox.address : mailbox.name + " <" + mailbox.address + ">";
    for (const Mailbox& read : ThunderbirdFromDisplay(display)) recipients.push_back(read);
  }
  return recipients;
}

// Runs the value through ThunderbirdPass twice. Each first result is written out as a header with
// a quoted name and parsed again, so encoded words that survive or appear in the first pass are
// decoded in the second.
std::vector<Mailbox> ThunderbirdRecipients(std::string_view value) {
  std::vector<Mailbox> recipients;
  for (const Mailbox& pill : ThunderbirdPass(value)) {
    std::string header = pill.address;
    if (!pill.name.empty()) {
      std::string quoted;
      for (char c : pill.name) {
        // Quotes and backslashes are escaped so that the second pass gets the name back unchanged
        // instead of ending the quoted part early.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      header = "\"" + quoted + "\" <" + pill.address + ">";
    }
    for (const Mailbox& read : ThunderbirdPass(header)) recipients.push_back(read);
  }
  return recipients;
}

// Reads a single mailbox: text before the first '<' outside quotes is the name, with quotes
// removed and escapes resolved. Without such a '<' the whole trimmed text, quotes included, is the
// address. Backslashes count only inside quotes.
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
      // If the '>' is absent, close is npos and the length stays huge, so substr takes everything
      // to the end.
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

// Splits at commas that are neither quoted nor within angle brackets, then lets ParseMailbox read
// each part. Parts made of blanks are skipped.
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
      // The backslash is kept along with its character, because ParseMailbox has to resolve the
      // escape later. Skipping both here keeps an escaped quote from toggling quoted.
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

// Line breaks of folded headers become blanks first. Names are decoded only after the list has
// been split, so a comma hidden in an encoded word stays part of the name.
std::vector<Mailbox> ParseDecodedAddressList(std::string_view text) {
  std::string unfolded;
  for (char c : text) unfolded += c == '\r' || c == '\n' ? ' ' : c;
  std::vector<Mailbox> mailboxes = ParseAddressList(unfolded);
  for (Mailbox& mailbox : mailboxes) mailbox.name = DecodeEncodedWords(mailbox.name);
  return mailboxes;
}

// Only the text is folded to small letters, so the prefix must be given in small letters or it
// can't match.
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

std::optional<std::string> PathOfFileUrl(std::string_view url) {
  if (!url.starts_with("file://")) return std::nullopt;
  return PercentDecode(url.substr(std::string_view("file://").size()));
}

// Expects the program, "-compose" and one word of comma-separated name=value pairs. Decoding goes
// in three steps: mark the separating commas, collect the pairs by name, then interpret each
// value.
DecodedMail DecodeThunderbird(const std::vector<std::string>& argv) {
  DecodedMail mail;
  if (argv.size() != 3 || argv[1] != "-compose") {
    mail.strays.push_back("command line of " + std::to_string(argv.size()) + " words");
    // Other deviations are noted and decoding goes on, but without a third word there is nothing
    // to read.
    if (argv.size() < 3) return mail;
  }
  mail.composeWindow = true;
  const std::string& original = argv[2];
  // A control character takes the place of commas between pairs, so the later Split leaves commas
  // inside quoted values alone.
  const char separator = '\x01';
  std::string data;
  char quote = 0;
  char previous = 0;
  for (std::size_t index = 0; index < original.size(); ++index) {
    char c = original[index];
    char next = index + 1 < original.size() ? original[index + 1] : 0;
    // A quote closes only in front of a comma or the end. In subject='it's' the inner apostrophe
    // is followed by 's' and stays part of the value.
    if (quote != 0 && c == quote && (next == ',' || next == 0)) {
      quote = 0;
      data += c;
    } else if ((c == '\'' || c == '"') && previous == '=') {
      // A quote opens only directly after '='; when one is already open, the character is plain
      // content.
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
  // Goes backwards so that the first of several pairs with the same name is written last and wins.
  for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
    auto equals = pair->find('=');
    if (equals == std::string::npos) continue;
    std::string name = pair->substr(0, equals);
    std::string value = pair->substr(equals + 1);
    // A single-quoted value is taken literally. Others are decoded as URI components and kept
    // unchanged if that fails.
    if (value.size() >= 2 && (value.front() == '\'') && value.back() == '\'') {
      args[name] = value.substr(1, value.size() - 2);
    } else {
      args[name] = DecodeUriComponent(value).value_or(value);
    }
  }
  for (const auto& [name, value] : args) {
    if (name == "to") {
      mail.to = ThunderbirdRecipients(value);
    } else if (name == "cc") {
      mail.cc = ThunderbirdRecipients(value);
    } else if (name == "bcc") {
      mail.bcc = ThunderbirdRecipients(value);
    } else if (name == "subject") {
      // Decoded twice, like recipient names, which pass through ThunderbirdPass two times.
      mail.subject = DecodeEncodedWords(DecodeEncodedWords(value));
    } else if (name == "body") {
      mail.body = value;
    } else if (name == "format" && value == "text") {
    } else if (name == "attachment") {
      // The value is split before PathOfFileUrl decodes the parts, so a comma in a path has to
      // arrive as %2C.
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

// A plain reading of a mailto URI, tied to no client. Recipients from the path and from repeated
// to, cc and bcc fields add up, while a later subject or body replaces an earlier one.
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
  // Decoded before it is split into addresses, so %2C separates recipients just as a bare comma
  // does. Without a '?' the position is npos and substr takes everything.
  append(mail.to, PercentDecode(uri.substr(0, question)));
  if (question == std::string_view::npos) return mail;
  // Here the split comes before the decoding, so an escaped %26 remains an ampersand within its
  // value.
  for (const std::string& field : Split(uri.substr(question + 1), '&')) {
    auto equals = field.find('=');
    // A field without '=' is all name and has an empty value.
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

// Accepts exactly one argument, a mailto URI, and consumes rest from the front as it reads. Files
// arrive through attach or attachment fields.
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
    for (Mailbox& mailbox : ParseAddressList(text)) {
      mailbox.name = DecodeEncodedWords(DecodeEncodedWords(mailbox.name));
      list.push_back(mailbox);
    }
  };
  auto question = rest.find('?');
  append(mail.to, PercentDecode(rest.substr(0, question)));
  if (question == std::string_view::npos) return mail;
  rest.remove_prefix(question + 1);
  while (!rest.empty()) {
    // A field must reach its '=' before the next '&'. If it doesn't, reading stops there and the
    // remainder becomes one stray.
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
    // A separator written as "&amp;" is accepted too: the '&' has been consumed already, so only
    // "amp;" is left to skip.
    if (StartsWithIgnoringCase(rest, "amp;")) rest.remove_prefix(4);
    std::string name = Lower(header);
    if (name == "to") {
      append(mail.to, content);
    } else if (name == "cc") {
      append(mail.cc, content);
    } else if (name == "bcc") {
      append(mail.bcc, content);
    } else if (name == "subject") {
      mail.subject = DecodeEncodedWords(content);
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

namespace {

// Claws Mail's and Sylpheed's decoding of a mailto's part: %XX into its byte, a '%' without two
// hex digits dropped; Sylpheed reads a '+' as a blank.
enum class PlusSign { kKept, kBlank };

// With "a%zz" only the '%' disappears and the result is "azz", where PercentDecode would keep it.
std::string DecodeMailtoValue(std::string_view text, PlusSign plus) {
  std::string decoded;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '%') {
      if (index + 2 < text.size() && IsHexDigit(text[index + 1]) && IsHexDigit(text[index + 2])) {
        decoded += static_cast<char>(HexValue(text[index + 1]) * 16 + HexValue(text[index + 2]));
        index += 2;
      }
    } else {
      decoded += plus == PlusSign::kBlank && text[index] == '+' ? ' ' : text[index];
    }
  }
  return decoded;
}

// Whether --attach without --compose opens the composer: Sylpheed's does.
enum class AttachAlone { kAttachesOnly, kOpensComposer };

// The command line Claws Mail and Sylpheed read alike: --compose and the mailto that may follow
// it, --attach and the files that follow it up to the next option. Claws Mail also takes
// --insert, whose files go into the body (`insert`; empty: the word is not an option). Returns
// the mailto without its scheme.
std::string ReadComposeAndAttach(const std::vector<std::string>& argv, DecodedMail& mail,
                                 AttachAlone attachAlone,
                                 const std::function<void(const std::string&)>& insert = {}) {
  std::string mailto;
  for (std::size_t index = 1; index < argv.size(); ++index) {
    const std::string& word = argv[index];
    // A value is the next word unless that is empty or begins with '-'. It is evaluated afresh on
    // each call, since index moves on.
    auto valueFollows = [&] {
      return index + 1 < argv.size() && !argv[index + 1].empty() && argv[index + 1][0] != '-';
    };
    if (word == "--compose") {
      mail.composeWindow = true;
      if (valueFollows()) {
        // With several --compose words the last mailto is the one returned.
        mailto = argv[++index];
        if (mailto.starts_with("mailto:")) mailto.erase(0, 7);
      }
    } else if (word == "--attach" || (insert && word == "--insert")) {
      while (valueFollows()) {
        const std::string& path = argv[++index];
        // Doubtful paths are noted as strays and still listed, so the attachment comparison works
        // independently.
        if (!path.starts_with('/')) mail.strays.push_back("relative attachment " + path);
        if (path.find('\n') != std::string::npos) mail.strays.push_back("line break in " + path);
        if (word == "--attach") {
          mail.attachments.push_back(path);
        } else {
          insert(path);
        }
      }
      if (word == "--attach" && attachAlone == AttachAlone::kOpensComposer) {
        mail.composeWindow = true;
      }
    } else {
      mail.strays.push_back(word);
    }
  }
  return mailto;
}

}  // namespace

// The options are read first, then the mailto they carried. Inserted files are looked up in files
// by exact path, since their text is handed over separately, and one not found there becomes a
// stray.
DecodedMail DecodeClawsMail(const std::vector<std::string>& argv,
                            const std::vector<ComposeFile>& files) {
  DecodedMail mail;
  std::string inserted;
  const std::string mailto =
      ReadComposeAndAttach(argv, mail, AttachAlone::kAttachesOnly, [&](const std::string& path) {
        auto file = std::find_if(files.begin(), files.end(),
                                 [&](const ComposeFile& f) { return f.path == path; });
        if (file == files.end()) {
          mail.strays.push_back("inserted file not written: " + path);
        } else {
          // compose_insert_file: a CR LF or a lone CR reads as LF.
          inserted += WithLf(file->content);
        }
      });
  if (mailto.find('\n') != std::string::npos) mail.strays.push_back("line break in mailto");
  // A running Claws Mail reads the request from one line of at most 8190 bytes.
  if (std::string_view("compose_attach ").size() + mailto.size() + 1 > kClawsMailLineBytes) {
    mail.strays.push_back("request line cut by a running Claws Mail");
  }

  auto decode = [](std::string_view text) { return DecodeMailtoValue(text, PlusSign::kKept); };
  auto entries = [](const std::string& list) { return QuoteToggledList(list); };

  std::string_view rest = mailto;
  auto question = rest.find('?');
  // Percent escapes are resolved before QuoteToggledList splits the list, so the commas and quotes
  // it sees may come from escapes.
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
      // Fields with an empty value are ignored whatever their name, and leave no stray.
      if (value.empty()) continue;
      std::string name = Lower(field);
      if (name == "cc") {
        // Repeated cc and bcc fields are joined into one list, which is split only at the end. For
        // subject and body the first non-empty one counts and a second is a stray.
        cc += (cc.empty() ? "" : ", ") + decode(value);
      } else if (name == "bcc") {
        bcc += (bcc.empty() ? "" : ", ") + decode(value);
      } else if (name == "subject" && !subjectSeen) {
        mail.subject = DecodeEncodedWords(decode(value));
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
  // Inserted text comes after the body, even when --insert stands before --compose.
  mail.body += inserted;
  return mail;
}

// Differs from DecodeClawsMail in several ways: '+' reads as a blank, a second cc is a stray
// instead of being joined, bcc isn't known, and --attach alone opens the composer.
DecodedMail DecodeSylpheed(const std::vector<std::string>& argv) {
  DecodedMail mail;
  const std::string mailto = ReadComposeAndAttach(argv, mail, AttachAlone::kOpensComposer);
  if (std::string_view("compose_attach ").size() + mailto.size() + 1 > kSylpheedLineBytes) {
    mail.strays.push_back("request line cut by a running Sylpheed");
  }
  auto decode = [](std::string_view text) { return DecodeMailtoValue(text, PlusSign::kBlank); };
  std::string_view rest = mailto;
  auto question = rest.find('?');
  std::string to = decode(rest.substr(0, question));
  // Optional, so that "not seen yet" differs from a value; only the first non-empty field of each
  // kind is taken.
  std::optional<std::string> cc, subject, body;
  if (question != std::string_view::npos) {
    rest.remove_prefix(question + 1);
    while (true) {
      auto equals = rest.find('=');
      if (equals == std::string_view::npos) break;
      std::string field = Lower(std::string(rest.substr(0, equals)));
      rest.remove_prefix(equals + 1);
      auto amp = rest.find('&');
      std::string value(rest.substr(0, amp));
      rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
      if (!value.empty()) {
        if (field == "cc" && !cc) {
          cc = decode(value);
        } else if (field == "subject" && !subject) {
          subject = decode(value);
        } else if (field == "body" && !body) {
          body = decode(value);
        } else {
          mail.strays.push_back(field + "=" + value);
        }
      }
      if (amp == std::string_view::npos) break;
    }
  }
  mail.to = QuoteToggledList(to);
  if (cc) mail.cc = QuoteToggledList(*cc);
  mail.subject = DecodeEncodedWords(subject.value_or(""));
  mail.body = body.value_or("");
  return mail;
}

// Goes through the words first and collects the mailto values, which are decoded together
// afterwards. Several of them add to the same mail.
DecodedMail DecodeBalsa(const std::vector<std::string>& argv) {
  DecodedMail mail;
  std::vector<std::string> mailtos;
  for (std::size_t index = 1; index < argv.size(); ++index) {
    std::string word = argv[index];
    std::optional<std::string> value;
    // Only long options may carry their value after '='; "--attach=x" is cut into name and value,
    // while -a takes the next word.
    if (auto equals = word.find('='); word.starts_with("--") && equals != std::string::npos) {
      value = word.substr(equals + 1);
      word.erase(equals);
    }
    bool compose = word == "--compose" || word == "-m";
    bool attach = word == "--attach" || word == "-a";
    if (!compose && !attach) {
      mail.strays.push_back(word);
      continue;
    }
    if (!value) {
      if (index + 1 == argv.size()) {
        mail.strays.push_back(word + " without a value");
        break;
      }
      // The following word is the value even if it begins with '-'.
      value = argv[++index];
    }
    mail.composeWindow = true;
    if (compose) {
      mailtos.push_back(*value);
    } else if (auto path = PathOfFileUrl(*value); path && StartsWithIgnoringCase(*value, "file:")) {
      mail.attachments.push_back(*path);
    } else {
      mail.strays.push_back("attachment not a file URL: " + *value);
    }
  }
  auto decode = [&mail](std::string_view text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
      if (text[index] == '+') {
        decoded += ' ';
      } else if (text[index] != '%') {
        decoded += text[index];
      } else if (index + 2 < text.size() && IsHexDigit(text[index + 1]) &&
                 IsHexDigit(text[index + 2])) {
        decoded += static_cast<char>(HexValue(text[index + 1]) * 16 + HexValue(text[index + 2]));
        index += 2;
      } else {
        mail.strays.push_back("bad escape in " + std::string(text));
        index += 2;
      }
    }
    // An escape of %00 puts a NUL in the decoded text, which is noted here for whichever part it
    // occurred in.
    if (decoded.find('\0') != std::string::npos) mail.strays.push_back("NUL in " + decoded);
    return decoded;
  };
  for (const std::string& mailto : mailtos) {
    if (!StartsWithIgnoringCase(mailto, "mailto:")) {
      // A value without the scheme is a plain address list and replaces the recipients gathered so
      // far.
      mail.to = ParseDecodedAddressList(mailto);
      continue;
    }
    std::string_view rest = std::string_view(mailto).substr(7);
    auto question = rest.find('?');
    auto append = [&mail](std::vector<Mailbox>& list, const std::string& text) {
      for (Mailbox& mailbox : ParseDecodedAddressList(text)) {
        // A name that still holds a backslash after decoding costs the recipient: it is noted and
        // not added. Quotes left in a name are only removed.
        if (mailbox.name.find('\\') != std::string::npos) {
          mail.strays.push_back("recipient lost: " + mailbox.address);
          continue;
        }
        std::erase(mailbox.name, '"');
        list.push_back(mailbox);
      }
    };
    append(mail.to, decode(rest.substr(0, question)));
    if (question == std::string_view::npos) continue;
    rest.remove_prefix(question + 1);
    while (true) {
      auto equals = rest.find('=');
      if (equals == std::string_view::npos) break;
      // Here the field names are percent-decoded as well, unlike in DecodeClawsMail and
      // DecodeSylpheed.
      std::string field = Lower(decode(rest.substr(0, equals)));
      rest.remove_prefix(equals + 1);
      auto amp = rest.find('&');
      std::string value = decode(rest.substr(0, amp));
      if (field == "to") {
        append(mail.to, value);
      } else if (field == "cc") {
        append(mail.cc, value);
      } else if (field == "bcc") {
        append(mail.bcc, value);
      } else if (field == "subject") {
        // Subjects are joined with ", " and bodies without a separator. Encoded words are decoded
        // once at the end, over the joined subject.
        mail.subject += (mail.subject.empty() ? "" : ", ") + value;
      } else if (field == "body") {
        mail.body += value;
      } else {
        mail.strays.push_back(field + "=" + value);
      }
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
  }
  mail.subject = DecodeEncodedWords(mail.subject);
  return mail;
}

// Each mailto word is decoded by itself. With several, the later one replaces recipients, subject
// and body, while attachments accumulate.
DecodedMail DecodeGeary(const std::vector<std::string>& argv) {
  DecodedMail mail;
  for (std::size_t index = 1; index < argv.size(); ++index) {
    const std::string& word = argv[index];
    if (!word.starts_with("mailto:")) {
      mail.strays.push_back(word);
      continue;
    }
    mail.composeWindow = true;
    // One bad escape or a NUL rejects the whole text, in contrast to PercentDecode, which would
    // keep the '%'. The caller then drops the pair, or treats the recipients as empty.
    auto decode = [&mail](std::string_view text) -> std::optional<std::string> {
      for (std::size_t at = text.find('%'); at != std::string_view::npos;
           at = text.find('%', at + 1)) {
        if (at + 2 >= text.size() || !IsHexDigit(text[at + 1]) || !IsHexDigit(text[at + 2])) {
          mail.strays.push_back("bad escape in " + std::string(text));
          return std::nullopt;
        }
      }
      std::string decoded = PercentDecode(text);
      if (decoded.find('\0') != std::string::npos) {
        mail.strays.push_back("NUL in " + std::string(text));
        return std::nullopt;
      }
      return decoded;
    };
    std::string_view rest = std::string_view(word).substr(7);
    auto question = rest.find('?');
    std::optional<std::string> to = decode(rest.substr(0, question));
    // A set of values per name: the same value given twice counts once, and values come out in
    // byte order rather than in the order written.
    std::map<std::string, std::set<std::string>> fields;
    if (question != std::string_view::npos) {
      for (const std::string& pair : Split(rest.substr(question + 1), '&')) {
        auto equals = pair.find('=');
        if (equals == std::string::npos) continue;
        auto key = decode(std::string_view(pair).substr(0, equals));
        auto value = decode(std::string_view(pair).substr(equals + 1));
        if (key && value) fields[Lower(*key)].insert(*value);
      }
    }
    auto first = [&](const std::string& key) -> std::optional<std::string> {
      auto found = fields.find(key);
      if (found == fields.end()) return std::nullopt;
      // Which of several values is used depends on their sort order, so the case is noted as a
      // stray.
      if (found->second.size() > 1) mail.strays.push_back("several values of " + key);
      return *found->second.begin();
    };
    std::string toList = to.value_or("");
    // The to field extends the recipients in the path; the comma is added only if the path named
    // somebody.
    if (auto more = first("to")) toList += (Trim(toList).empty() ? "" : ",") + *more;
    auto entry = [](const std::string& text) {
      std::vector<Mailbox> list = ParseDecodedAddressList(text);
      for (Mailbox& mailbox : list) std::erase(mailbox.name, '"');
      return list;
    };
    mail.to = entry(toList);
    mail.cc = entry(first("cc").value_or(""));
    mail.bcc = entry(first("bcc").value_or(""));
    mail.subject = DecodeEncodedWords(first("subject").value_or(""));
    mail.body = first("body").value_or("");
    for (const char* key : {"attach", "attachment"}) {
      // Indexing creates an empty entry when the field is absent. That is harmless for the check
      // below, because both names are in kKnown.
      for (const std::string& path : fields[key]) {
        if (!path.starts_with('/')) mail.strays.push_back("relative attachment " + path);
        mail.attachments.push_back(path);
      }
    }
    for (const auto& [key, values] : fields) {
      static const std::set<std::string> kKnown = {"to",   "cc",     "bcc",       "subject",
                                                   "body", "attach", "attachment"};
      if (!kKnown.contains(key)) mail.strays.push_back(key + "=");
    }
  }
  return mail;
}

// With -H the mail comes from a draft file, found in files by its path; with -a files follow as
// words of their own up to "--".
DecodedMail DecodeMutt(const std::vector<std::string>& argv,
                       const std::vector<ComposeFile>& files) {
  DecodedMail mail;
  for (std::size_t index = 1; index < argv.size(); ++index) {
    const std::string& word = argv[index];
    if (word == "-H" && index + 1 < argv.size()) {
      const std::string& path = argv[++index];
      auto file = std::find_if(files.begin(), files.end(),
                               [&](const ComposeFile& f) { return f.path == path; });
      if (file == files.end()) {
        mail.strays.push_back("draft file not written: " + path);
        continue;
      }
      mail.composeWindow = true;
      const std::string& draft = file->content;
      // The first empty line divides headers from body. If there is none, the whole draft is
      // headers and the body is empty.
      auto end = draft.find("\n\n");
      std::string headers = draft.substr(0, end);
      mail.body = end == std::string::npos ? "" : draft.substr(end + 2);
      std::vector<std::string> lines;
      for (const std::string& line : Split(headers, '\n')) {
        if (!lines.empty() && (line.starts_with(' ') || line.starts_with('\t'))) {
          // A line that begins with a blank or tab continues the header before it. The break is
          // kept for now and handled per header: address lists turn it into a blank, the subject
          // drops it.
          lines.back() += "\n" + line;
        } else {
          lines.push_back(line);
        }
      }
      for (const std::string& line : lines) {
        auto colon = line.find(':');
        std::string name = Lower(line.substr(0, colon));
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        if (name == "to") {
          mail.to = ParseDecodedAddressList(value);
        } else if (name == "cc") {
          mail.cc = ParseDecodedAddressList(value);
        } else if (name == "bcc") {
          mail.bcc = ParseDecodedAddressList(value);
        } else if (name == "subject") {
          std::string unfolded;
          // Removing just the break leaves the blank that began the continuation line, so folded
          // words stay apart.
          for (char c : value) {
            if (c != '\n') unfolded += c;
          }
          mail.subject = DecodeEncodedWords(Trim(unfolded));
        } else if (name != "mime-version" && name != "content-type" &&
                   name != "content-transfer-encoding") {
          mail.strays.push_back("header " + line);
        }
      }
    } else if (word == "-a") {
      while (index + 1 < argv.size() && argv[index + 1] != "--") {
        const std::string& path = argv[++index];
        // A lone "-" passes, but a longer word with a leading '-' is noted, as it looks like an
        // option rather than a file.
        if (path.size() > 1 && path[0] == '-') mail.strays.push_back("option " + path);
        mail.attachments.push_back(path);
      }
      // Steps onto the "--" so that the outer loop doesn't report it.
      if (index + 1 < argv.size()) ++index;  // "--"
      if (index + 1 < argv.size()) mail.strays.push_back("address " + argv[index + 1]);
    } else {
      mail.strays.push_back(word);
    }
  }
  return mail;
}

namespace {

// KMime decodes encoded words in a name, quoted or not, when it reads the option and again when
// the message is read back (seen in KMail 22.12's saved drafts).
std::vector<Mailbox> KMailAddressList(std::string_view text) {
  std::vector<Mailbox> mailboxes = ParseAddressList(text);
  for (Mailbox& mailbox : mailboxes)
    mailbox.name = DecodeEncodedWords(DecodeEncodedWords(mailbox.name));
  return mailboxes;
}

}  // namespace

// Three stages: --attach with several files is expanded to one option per file, the words are
// sorted into option values and positional words, and finally the mail is filled from both.
DecodedMail DecodeKMail(const std::vector<std::string>& argv) {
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
    // "--attach /a /b ann@x" becomes "--attach /a --attach /b ann@x". The run of files ends at a
    // word that begins with "--", contains '@' or begins with "mailto:".
    if (attachFollowing) words.push_back("--attach");
    words.push_back(word);
  }
  // Says for each known option whether it takes a value. An entry missing here makes the option a
  // stray, and a wrong flag would shift the reading of the words behind it.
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
    // For "--cc=x" the '=' is at 4 and 4 - 2 = 2 characters give "cc". Without '=' the result is a
    // huge count, and substr takes the rest of the word.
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
      // The next word is taken as the value even when it looks like an option.
      values[name].push_back(words[++index]);
    } else {
      mail.strays.push_back("missing value of " + word);
    }
  }
  bool calledWithSession = false;
  for (const auto& [name, list] : values) {
    if (name == "subject") {
      // Shown and saved with its encoded words decoded (seen in KMail 22.12's drafts).
      mail.subject = DecodeEncodedWords(list.back());
      // "ession" is what remains of "-session" when it is read as -s with an attached value. Such
      // a subject doesn't open the composer by itself, and the positional words are then left
      // unread.
      calledWithSession = list.back() == "ession";
      if (!calledWithSession) mail.composeWindow = true;
    } else if (name == "cc") {
      mail.cc = KMailAddressList(list.back());
      mail.composeWindow = true;
    } else if (name == "bcc") {
      mail.bcc = KMailAddressList(list.back());
      mail.composeWindow = true;
    } else if (name == "body") {
      mail.body = list.back();
      mail.composeWindow = true;
    } else if (name == "composer") {
      mail.composeWindow = true;
    } else if (name == "attach") {
      // Attachments use each value given, whereas subject, cc, bcc and body use only the last.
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
  mail.to = KMailAddressList(to);
  return mail;
}

// Keeps the order of the request. Where KeepsName says the client wouldn't keep a name, an empty
// one is expected, and the address is expected regardless.
std::vector<Mailbox> Expected(const ComposeRequest& request, RecipientRole role, NameReader names) {
  std::vector<Mailbox> mailboxes;
  for (const ComposeRecipient& recipient : request.recipients) {
    if (recipient.role != role) continue;
    bool kept = KeepsName(names, recipient.name, recipient.address);
    mailboxes.push_back({kept ? recipient.name : "", recipient.address});
  }
  return mailboxes;
}

// CR LF, a lone CR and a lone LF each become one CR LF, so existing pairs aren't doubled:
// "a\nb\r\nc" gives "a\r\nb\r\nc".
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

// The counterpart to the decoders: what a faithful hand-off of the request should decode to. Line
// ends are converted as the client is expected to deliver them; for the remaining BodyLines value
// the body is compared unchanged.
DecodedMail ExpectedMail(const ComposeRequest& request, BodyLines lines, NameReader names,
                         Attachments attachments) {
  DecodedMail mail;
  mail.composeWindow = true;
  mail.to = Expected(request, RecipientRole::kTo, names);
  mail.cc = Expected(request, RecipientRole::kCc, names);
  mail.bcc = Expected(request, RecipientRole::kBcc, names);
  mail.subject = request.subject;
  mail.body = lines == BodyLines::kCrLf ? WithCrLf(request.body)
              : lines == BodyLines::kLf ? WithLf(request.body)
                                        : request.body;
  // When the client can't carry attachments, the expected list stays empty, so a path that turns
  // up anyway is a mismatch.
  if (attachments == Attachments::kCarried) mail.attachments = request.attachments;
  return mail;
}

}  // namespace mailprep::client_decoders
