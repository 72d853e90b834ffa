#include "mapi/trace.h"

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

// The number of plain bytes that [text, end) starts with.
std::size_t PlainRunByBytes(const char* text, const char* end) {
  const char* at = text;
  while (at != end && kPlainBytes[static_cast<unsigned char>(*at)]) ++at;
  return static_cast<std::size_t>(at - text);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same, 32 bytes at a time.
__attribute__((target("avx2"))) std::size_t PlainRunWide(const char* text, const char* end) {
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i deleteByte = _mm256_set1_epi8(0x7F);
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i quote = _mm256_set1_epi8('"');
  const char* at = text;
  for (; end - at >= 32; at += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i fromSpace = _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, space), bytes);
    const __m256i special = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, deleteByte), _mm256_cmpeq_epi8(bytes, backslash)),
        _mm256_cmpeq_epi8(bytes, quote));
    const auto plain =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(special, fromSpace)));
    if (plain != 0xFFFFFFFFu) return static_cast<std::size_t>(at - text) + __builtin_ctz(~plain);
  }
  return static_cast<std::size_t>(at - text) + PlainRunByBytes(at, end);
}

std::size_t PlainRun(const char* text, const char* end) {
  using Scanner = std::size_t (*)(const char*, const char*);
  static const Scanner scan = __builtin_cpu_supports("avx2") ? PlainRunWide : PlainRunByBytes;
  return scan(text, end);
}
#else
std::size_t PlainRun(const char* text, const char* end) { return PlainRunByBytes(text, end); }
#endif

void PutQuoted(TraceOutput& output, const char* text) {
  if (text == nullptr) {
    output.Put("null");
    return;
  }
  output.Put("\"");
  const char* const end = text + std::strlen(text);
  while (text != end) {
    auto byte = static_cast<unsigned char>(*text);
    // A run of plain bytes is searched for only where one starts: a line break is two escapes.
    if (kPlainBytes[byte]) {
      const std::size_t run = PlainRun(text, end);
      output.Put(std::string_view(text, run));
      text += run;
      continue;
    }
    ++text;
    switch (byte) {
      case '\\':
        output.Put("\\\\");
        break;
      case '"':
        output.Put("\\\"");
        break;
      case '\r':
        output.Put("\\r");
        break;
      case '\n':
        output.Put("\\n");
        break;
      case '\t':
        output.Put("\\t");
        break;
      default: {
        const std::array<char, 2> digits = UpperHexDigits(byte);
        const char escaped[] = {'\\', 'x', digits[0], digits[1]};
        output.Put(std::string_view(escaped, sizeof escaped));
      }
    }
  }
  output.Put("\"");
}

}  // namespace

TraceOutput::TraceOutput(std::size_t bufferSize)
    : buffer_(new char[bufferSize == 0 ? 1 : bufferSize]),
      capacity_(bufferSize == 0 ? 1 : bufferSize) {}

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
