#pragma once

// The text encodings of the compose routes: UTF-8 checks, line folding, percent-encoding, and
// arguments whose size is known before they are written. Pure: no I/O.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mailprep {

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values past
// U+10FFFF.
bool IsUtf8(std::string_view text);

// White space as Unicode counts it (what JavaScript's trim() removes), the no-break spaces
// included: clients trim it from what they read, or split there.
bool IsUnicodeBlank(char32_t c);

// Whether well-formed UTF-8 holds a code point that IsUnicodeBlank.
bool HasUnicodeBlank(std::string_view text);

// Without the blanks around it: mail clients drop them from a name and from an address.
std::string_view TrimBlanks(std::string_view text);

// One line, with every byte that is not UTF-8 written as \xHH, so that a box can name it.
std::string Printable(std::string_view text);

enum class LineBreaks { kAsGiven, kCrLf };  // kCrLf: every line break written as CR LF
enum class Escaping { kNone, kPercent };

// How a text is written into an argument.
struct Encoding {
  Escaping escaping = Escaping::kNone;
  // kPercent: every byte is percent-encoded but the unreserved characters of RFC 3986 and these.
  std::string_view kept;
  LineBreaks lines = LineBreaks::kAsGiven;
};

inline constexpr Encoding kAsIs{};
constexpr Encoding Percent(std::string_view kept, LineBreaks lines = LineBreaks::kAsGiven) {
  return Encoding{Escaping::kPercent, kept, lines};
}

std::size_t EncodedSize(std::string_view text, const Encoding& encoding);
void AppendEncoded(std::string& out, std::string_view text, const Encoding& encoding);
std::string Encode(std::string_view text, const Encoding& encoding);

inline std::string PercentEncode(std::string_view text, std::string_view kept) {
  return Encode(text, Percent(kept));
}

// `path` as a percent-encoded file:// URL.
std::string FileUrl(std::string_view path);

std::string Join(const std::vector<std::string>& parts, std::string_view separator);

// One command-line argument made of pieces, each written by its encoding. Its size is known
// before it is written, so that an argument too long for Linux costs no copy of the texts.
// A borrowed piece must outlive the argument.
class ArgumentText {
 public:
  ArgumentText() = default;
  explicit ArgumentText(std::string literal) { Add(std::move(literal)); }

  ArgumentText& Add(std::string literal);
  ArgumentText& AddBorrowed(std::string_view text, const Encoding& encoding);
  ArgumentText& AddOwned(std::string text, const Encoding& encoding);

  std::size_t Size() const;
  std::string Write() const;

 private:
  struct Piece {
    std::variant<std::string, std::string_view> source;
    Encoding encoding;
    std::string_view text() const;
  };
  std::vector<Piece> pieces_;
};

}  // namespace mailprep
