#include "mapi/trace.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/hex_escape.h"

namespace mailprep {
namespace {

const char* RecipientClassName(ULONG recipClass) {
  switch (recipClass) {
    case MAPI_ORIG:
      return "orig";
    case MAPI_TO:
      return "to";
    case MAPI_CC:
      return "cc";
    case MAPI_BCC:
      return "bcc";
    default:
      return nullptr;
  }
}

// Bytes that stand for themselves between the quotes.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x100; ++byte) plain[byte] = true;
  plain[0x7F] = plain['\\'] = plain['"'] = false;
  return plain;
}();

void PutNumber(TraceOutput& output, std::uint64_t number) { output.Put(std::to_string(number)); }

// How each byte that is not plain is written: a named escape, or its hex digits.
struct Escape {
  std::array<char, 4> text{};
  std::size_t size = 0;
};
constexpr std::array<Escape, 256> kEscapes = [] {
  std::array<Escape, 256> escapes{};
  for (int byte = 0; byte < 256; ++byte) {
    const std::array<char, 2> digits = UpperHexDigits(static_cast<unsigned char>(byte));
    escapes[byte] = {{'\\', 'x', digits[0], digits[1]}, 4};
  }
  escapes['\\'] = {{'\\', '\\'}, 2};
  escapes['"'] = {{'\\', '"'}, 2};
  escapes['\r'] = {{'\\', 'r'}, 2};
  escapes['\n'] = {{'\\', 'n'}, 2};
  escapes['\t'] = {{'\\', 't'}, 2};
  return escapes;
}();

// Writes the escape of a byte that is not plain (four bytes, of which the escape's count);
// returns the end of the escape.
char* EscapeByte(char* out, unsigned char byte) {
  const Escape& escape = kEscapes[byte];
  std::memcpy(out, escape.text.data(), escape.text.size());
  return out + escape.size;
}

// Writes [text, stop) quoted to `out`, which has room for four bytes for each; returns the end.
char* QuoteBytes(char* out, const char* text, const char* stop) {
  for (; text != stop; ++text) {
    const auto byte = static_cast<unsigned char>(*text);
    if (kPlainBytes[byte]) {
      *out++ = *text;
    } else {
      out = EscapeByte(out, byte);
    }
  }
  return out;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Bit i set where byte i of the 32 is not plain.
__attribute__((target("avx2"))) inline std::uint32_t NotPlainBytes(__m256i bytes) {
  const __m256i fromSpace =
      _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, _mm256_set1_epi8(0x20)), bytes);
  const __m256i special =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x7F)),
                                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\\'))),
                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('"')));
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(special, fromSpace)));
}

// The same, 64 bytes at a time: each block is copied whole and the copy kept up to its first
// byte that is not plain; that byte and those right after it that are not plain either (a line
// break) are escaped before the next block.
__attribute__((target("avx2"))) char* QuoteWide(char* out, const char* text, const char* stop) {
  while (stop - text >= 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), high);
    const std::uint64_t notPlain = NotPlainBytes(low) | std::uint64_t{NotPlainBytes(high)} << 32;
    if (notPlain == 0) {
      text += 64;
      out += 64;
      continue;
    }
    const int run = __builtin_ctzll(notPlain);
    text += run;
    out += run;
    do {
      out = EscapeByte(out, static_cast<unsigned char>(*text));
      ++text;
    } while (text != stop && !kPlainBytes[static_cast<unsigned char>(*text)]);
  }
  return QuoteBytes(out, text, stop);
}

char* Quote(char* out, const char* text, const char* stop) {
  using Quoter = char* (*)(char*, const char*, const char*);
  static const Quoter quote = __builtin_cpu_supports("avx2") ? QuoteWide : QuoteBytes;
  return quote(out, text, stop);
}
#else
char* Quote(char* out, const char* text, const char* stop) { return QuoteBytes(out, text, stop); }
#endif

// Input bytes quoted at a time, into the trace's buffer where it has room.
constexpr std::size_t kQuotedPiece = 4096;

void PutQuoted(TraceOutput& output, const char* text) {
  if (text == nullptr) {
    output.Put("null");
    return;
  }
  output.Put("\"");
  // The text's end is found a piece at a time too, so that each piece is read from memory once.
  for (std::size_t length = kQuotedPiece; length == kQuotedPiece && !output.Failed();) {
    length = ::strnlen(text, kQuotedPiece);
    const char* const stop = text + length;
    // The next piece is on its way from memory while this one is quoted (a prefetch past the
    // text's end is harmless: it never faults).
    if (length == kQuotedPiece) {
      const auto next = reinterpret_cast<std::uintptr_t>(stop);
      for (std::size_t at = 0; at < kQuotedPiece; at += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(next + at));
      }
    }
    // Four bytes for each, and the last block copied whole.
    if (char* room = output.Room(4 * kQuotedPiece + 64)) {
      output.Wrote(static_cast<std::size_t>(Quote(room, text, stop) - room));
      text = stop;
      continue;
    }
    // A buffer too small to be filled in place.
    for (; text != stop; ++text) {
      char escaped[4];
      output.Put(std::string_view(
          escaped, static_cast<std::size_t>(QuoteBytes(escaped, text, text + 1) - escaped)));
    }
  }
  output.Put("\"");
}

}  // namespace

TraceOutput::TraceOutput(std::size_t bufferSize)
    : buffer_(new char[bufferSize == 0 ? 1 : bufferSize]),
      capacity_(bufferSize == 0 ? 1 : bufferSize) {}

char* TraceOutput::Room(std::size_t bytes) {
  if (failed_ || bytes > capacity_) return nullptr;
  if (bytes > capacity_ - used_ && !Flush()) return nullptr;
  return buffer_.get() + used_;
}

void TraceOutput::PutThroughFlush(std::string_view text) {
  if (failed_ || !Flush()) return;
  if (text.size() >= capacity_) {
    failed_ = !Deliver(text);
    return;
  }
  std::memcpy(buffer_.get(), text.data(), text.size());
  used_ = text.size();
}

bool TraceOutput::Flush() {
  if (!failed_ && used_ > 0) failed_ = !Deliver(std::string_view(buffer_.get(), used_));
  used_ = 0;
  return !failed_;
}

void WriteLogonTrace(TraceOutput& output, ULONG_PTR ui, const char* profile, const char* password,
                     FLAGS flags) {
  output.Put("logon ui=");
  PutNumber(output, ui);
  output.Put(" profile=");
  PutQuoted(output, profile);
  output.Put(" password=");
  PutQuoted(output, password);
  output.Put(" flags=");
  PutNumber(output, flags);
  output.Put("\n");
}

void WriteSendMailTrace(TraceOutput& output, LHANDLE session, ULONG_PTR ui,
                        const MapiMessage* message, FLAGS flags) {
  output.Put("send session=");
  PutNumber(output, session);
  output.Put(" ui=");
  PutNumber(output, ui);
  output.Put(" flags=");
  PutNumber(output, flags);
  output.Put("\n");
  if (message == nullptr) return;
  if (message->lpszSubject != nullptr) {
    output.Put("subject ");
    PutQuoted(output, message->lpszSubject);
    output.Put("\n");
  }
  if (message->lpszNoteText != nullptr) {
    output.Put("note ");
    PutQuoted(output, message->lpszNoteText);
    output.Put("\n");
  }
  for (ULONG i = 0; message->lpRecips != nullptr && i < message->nRecipCount; ++i) {
    const MapiRecipDesc& recipient = message->lpRecips[i];
    output.Put("recip ");
    if (const char* className = RecipientClassName(recipient.ulRecipClass)) {
      output.Put(className);
    } else {
      PutNumber(output, recipient.ulRecipClass);
    }
    output.Put(" ");
    PutQuoted(output, recipient.lpszName);
    output.Put(" ");
    PutQuoted(output, recipient.lpszAddress);
    output.Put("\n");
  }
  for (ULONG i = 0; message->lpFiles != nullptr && i < message->nFileCount; ++i) {
    const MapiFileDesc& file = message->lpFiles[i];
    output.Put("file ");
    PutQuoted(output, file.lpszPathName);
    output.Put(" ");
    PutQuoted(output, file.lpszFileName);
    output.Put(" position=");
    output.Put(std::to_string(static_cast<std::int32_t>(file.nPosition)));
    output.Put("\n");
  }
}

void WriteLogoffTrace(TraceOutput& output, LHANDLE session, ULONG_PTR ui, FLAGS flags) {
  output.Put("logoff session=");
  PutNumber(output, session);
  output.Put(" ui=");
  PutNumber(output, ui);
  output.Put(" flags=");
  PutNumber(output, flags);
  output.Put("\n");
}

std::string TraceLogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags) {
  StringTraceOutput output;
  WriteLogonTrace(output, ui, profile, password, flags);
  output.Flush();
  return std::move(output.text);
}

std::string TraceSendMail(LHANDLE session, ULONG_PTR ui, const MapiMessage* message, FLAGS flags) {
  StringTraceOutput output;
  WriteSendMailTrace(output, session, ui, message, flags);
  output.Flush();
  return std::move(output.text);
}

std::string TraceLogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags) {
  StringTraceOutput output;
  WriteLogoffTrace(output, session, ui, flags);
  output.Flush();
  return std::move(output.text);
}

std::string QuoteTraceText(const char* text) {
  StringTraceOutput output;
  PutQuoted(output, text);
  output.Flush();
  return std::move(output.text);
}

}  // namespace mailprep
