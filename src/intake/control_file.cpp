#include "intake/control_file.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mailprep {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = '\x1a';  // Ctrl-Z

const char* FindByte(const char* begin, const char* end, char byte) {
  const void* found = std::memchr(begin, byte, static_cast<std::size_t>(end - begin));
  return found == nullptr ? end : static_cast<const char*>(found);
}

// The first LF, CR or Ctrl-Z, or `end`.
const char* FindLineMark(const char* begin, const char* end) {
#if defined(__SSE2__)
  const __m128i lineFeeds = _mm_set1_epi8(kLineFeed);
  const __m128i carriageReturns = _mm_set1_epi8(kCarriageReturn);
  const __m128i endsOfText = _mm_set1_epi8(kEndOfText);
  for (; end - begin >= 16; begin += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const __m128i marks = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeeds), _mm_cmpeq_epi8(bytes, carriageReturns)),
        _mm_cmpeq_epi8(bytes, endsOfText));
    if (const int found = _mm_movemask_epi8(marks); found != 0) {
      return begin + __builtin_ctz(static_cast<unsigned>(found));
    }
  }
#endif
  for (; begin != end; ++begin) {
    if (*begin == kLineFeed || *begin == kCarriageReturn || *begin == kEndOfText) return begin;
  }
  return end;
}

void AppendWithoutCarriageReturns(GrowableText& line, const char* begin, const char* end) {
  while (begin != end) {
    const char* carriageReturn = FindByte(begin, end, kCarriageReturn);
    line.Append(std::string_view(begin, static_cast<std::size_t>(carriageReturn - begin)));
    begin = carriageReturn == end ? end : carriageReturn + 1;
  }
}

}  // namespace

std::string InOutMessage(IoFailure failure, int errorCode) {
  switch (failure) {
    case IoFailure::kFileNotFound:
      return "File not found";
    case IoFailure::kInvalidFilename:
      return "Invalid filename";
    case IoFailure::kTooManyOpenFiles:
      return "Too many open files";
    case IoFailure::kAccessDenied:
      return "File access denied";
    case IoFailure::kOther:
      break;
  }
  return "I/O error " + std::to_string(errorCode);
}

InOutError::InOutError(IoFailure failure, int errorCode)
    : std::runtime_error(InOutMessage(failure, errorCode)),
      failure_(failure),
      errorCode_(errorCode) {}

ControlFileLines::ControlFileLines(ControlFileSource& source)
    : source_(source), buffer_(new char[kBufferSize]) {}

bool ControlFileLines::Fill() {
  if (atEnd_) return false;
  size_ = source_.Read(std::span<char>(buffer_.get(), kBufferSize));
  position_ = 0;
  if (size_ == 0) atEnd_ = true;
  return size_ != 0;
}

bool ControlFileLines::Next(std::string_view& line) {
  if (position_ == size_ && !Fill()) return false;
  if (buffer_[position_] == kEndOfText) {
    atEnd_ = true;
    position_ = size_ = 0;
    return false;
  }
  const char* begin = buffer_.get() + position_;
  const char* end = buffer_.get() + size_;

  // Most lines lie whole in the buffer and end in LF or CR LF, with no other CR and no Ctrl-Z:
  // one look through them finds their end, and they are lent without a copy.
  const char* mark = FindLineMark(begin, end);
  const char* lineFeed = mark;
  if (mark != end && *mark == kCarriageReturn && mark + 1 != end) lineFeed = mark + 1;
  if (lineFeed != end && *lineFeed == kLineFeed) {
    line = std::string_view(begin, static_cast<std::size_t>(mark - begin));
    position_ = static_cast<std::size_t>(lineFeed + 1 - buffer_.get());
    return true;
  }
  lineFeed = FindByte(mark, end, kLineFeed);

  longLine_.Clear();
  bool textEnded = false;  // after a Ctrl-Z inside the line, skip to its LF
  for (;;) {
    if (!textEnded) {
      const char* textEnd = FindByte(begin, lineFeed, kEndOfText);
      textEnded = textEnd != lineFeed;
      AppendWithoutCarriageReturns(longLine_, begin, textEnd);
    }
    position_ = static_cast<std::size_t>(lineFeed - buffer_.get());
    if (lineFeed != end) {
      ++position_;
      break;
    }
    if (!Fill()) break;
    begin = buffer_.get();
    end = begin + size_;
    lineFeed = FindByte(begin, end, kLineFeed);
  }
  line = longLine_.View();
  return true;
}

}  // namespace mailprep
