/*
 * Measures and writes texts by an Encoding, and checks, trims or makes printable the names that go
 * into arguments and boxes. Measuring and writing go through the same two helpers, ForEachByte for
 * line breaks and KeptAsIs for escaping, so that the size found beforehand is the size written.
 * ArgumentText relies on this: it gathers pieces, gives their size through EncodedSize and builds
 * the string when Write is called.
 */
#include "desktop/compose_text.h"

#include "base/ascii_case.h"
#include "base/hex_escape.h"
#include "base/line_breaks.h"
#include "base/utf8.h"

namespace mailprep {
namespace {

bool IsUnreserved(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Calls `emit` with each byte the text becomes once its line breaks are written as asked.
template <class Emit>
void ForEachByte(std::string_view text, LineBreaks lines, Emit emit) {
  auto bytes = [&emit](std::string_view piece) {
    for (char c : piece) emit(c);
  };
  if (lines == LineBreaks::kCrLf) {
    ForEachPieceWithLineBreaks(text, "\r\n", bytes);
  } else {
    bytes(text);
  }
}

bool KeptAsIs(char c, const Encoding& encoding) {
  return encoding.escaping == Escaping::kNone || IsUnreserved(c) ||
         encoding.kept.find(c) != std::string_view::npos;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t index = 0; index < text.size();) {
    std::size_t length = Utf8CharacterAt(text, index).length;
    // A length of zero marks bytes that are not well-formed; going on would also never advance the
    // index. An empty text passes.
    if (length == 0) return false;
    index += length;
  }
  return true;
}

bool IsUnicodeBlank(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

bool HasUnicodeBlank(std::string_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    // The index moves by single bytes, so continuation bytes are skipped and each character is
    // decoded once, at its first byte.
    if (!IsUtf8ContinuationByte(text[index]) &&
        IsUnicodeBlank(Utf8CharacterAt(text, index).codePoint))
      return true;
  }
  return false;
}

std::string_view TrimBlanks(std::string_view text) {
  // Space and tab alone; other Unicode blanks stay. A text of nothing but blanks becomes empty.
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Printable(std::string_view text) {
  std::string line = WithLineBreaks(text, " ");
  std::string printable;
  for (std::size_t index = 0; index < line.size();) {
    std::size_t length = Utf8CharacterAt(line, index).length;
    if (length == 0) {
      // One bad byte is escaped and reading resumes at the next, so the good characters around it
      // stay readable.
      AppendHexEscaped(printable, "\\x", static_cast<unsigned char>(line[index]));
      ++index;
    } else {
      printable.append(line, index, length);
      index += length;
    }
  }
  return printable;
}

std::size_t EncodedSize(std::string_view text, const Encoding& encoding) {
  std::size_t size = 0;
  // With Percent("") "a b" counts 1 + 3 + 1 = 5. Under kCrLf a lone "\n" is counted as CR LF, so
  // it takes 6.
  ForEachByte(text, encoding.lines, [&](char c) { size += KeptAsIs(c, encoding) ? 1 : 3; });
  return size;
}

void AppendEncoded(std::string& out, std::string_view text, const Encoding& encoding) {
  ForEachByte(text, encoding.lines, [&](char c) {
    if (KeptAsIs(c, encoding)) {
      out += c;
    } else {
      AppendHexEscaped(out, "%", static_cast<unsigned char>(c));
    }
  });
}

std::string Encode(std::string_view text, const Encoding& encoding) {
  std::string encoded;
  encoded.reserve(EncodedSize(text, encoding));
  AppendEncoded(encoded, text, encoding);
  return encoded;
}

std::string FileUrl(std::string_view path) { return "file://" + PercentEncode(path, "/"); }

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) joined += separator;
    joined += parts[index];
  }
  return joined;
}

// The view points into the piece or the borrowed text, so it must not outlive either.
std::string_view ArgumentText::Piece::text() const {
  if (const auto* owned = std::get_if<std::string>(&source)) return *owned;
  return std::get<std::string_view>(source);
}

ArgumentText& ArgumentText::Add(std::string literal) {
  pieces_.push_back({std::move(literal), kAsIs});
  return *this;
}

ArgumentText& ArgumentText::AddBorrowed(std::string_view text, const Encoding& encoding) {
  pieces_.push_back({text, encoding});
  return *this;
}

ArgumentText& ArgumentText::AddOwned(std::string text, const Encoding& encoding) {
  pieces_.push_back({std::move(text), encoding});
  return *this;
}

std::size_t ArgumentText::Size() const {
  std::size_t size = 0;
  for (const Piece& piece : pieces_) size += EncodedSize(piece.text(), piece.encoding);
  return size;
}

std::string ArgumentText::Write() const {
  std::string argument;
  // The exact size is reserved, so the string does not grow while the pieces are added.
  argument.reserve(Size());
  for (const Piece& piece : pieces_) AppendEncoded(argument, piece.text(), piece.encoding);
  return argument;
}

}  // namespace mailprep
