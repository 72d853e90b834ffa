#include "desktop/compose_text.h"

#include "base/hex_escape.h"
#include "base/line_breaks.h"

namespace mailprep {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The length of the well-formed UTF-8 sequence at `index`, 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t index) {
  auto lead = static_cast<unsigned char>(text[index]);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    return 1;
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
    return 0;
  }
  if (text.size() - index < length) return 0;
  for (std::size_t next = 1; next < length; ++next) {
    auto byte = static_cast<unsigned char>(text[index + next]);
    if ((byte & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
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
  return encoding.escaping == Escaping::kNone || IsUnreserved(static_cast<unsigned char>(c)) ||
         encoding.kept.find(c) != std::string_view::npos;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t index = 0; index < text.size();) {
    std::size_t length = Utf8SequenceAt(text, index);
    if (length == 0) return false;
    index += length;
  }
  return true;
}

char32_t CodePointAt(std::string_view text, std::size_t index) {
  auto lead = static_cast<unsigned char>(text[index]);
  if (lead < 0x80) return lead;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t next = 1; next < length && index + next < text.size(); ++next) {
    value = (value << 6) | (static_cast<unsigned char>(text[index + next]) & 0x3F);
  }
  return value;
}

bool IsUnicodeBlank(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

bool HasUnicodeBlank(std::string_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    const bool starts = (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
    if (starts && IsUnicodeBlank(CodePointAt(text, index))) return true;
  }
  return false;
}

std::string_view TrimBlanks(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Printable(std::string_view text) {
  std::string line = WithLineBreaks(text, " ");
  std::string printable;
  for (std::size_t index = 0; index < line.size();) {
    std::size_t length = Utf8SequenceAt(line, index);
    if (length == 0) {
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
  argument.reserve(Size());
  for (const Piece& piece : pieces_) AppendEncoded(argument, piece.text(), piece.encoding);
  return argument;
}

}  // namespace mailprep
