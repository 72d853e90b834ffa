#include "intake/control_file.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mailprep {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kLineFeed = ControlFileLines::kLineFeed;
constexpr char kCarriageReturn = ControlFileLines::kCarriageReturn;
constexpr char kEndOfText = ControlFileLines::kEndOfText;

const char* FindByte(const char* begin, const char* end, char byte) {
  const void* found = std::memchr(begin, byte, static_cast<std::size_t>(end - begin));
  return found == nullptr ? end : static_cast<const char*>(found);
}

bool IsLineMark(char byte) {
  return byte == kLineFeed || byte == kCarriageReturn || byte == kEndOfText;
}

// The first LF, CR or Ctrl-Z, or `end`.
const char* FindLineMarkByBytes(const char* begin, const char* end) {
  while (begin != end && !IsLineMark(*begin)) ++begin;
  return begin;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Bit i set where byte i of the 32 is LF, CR or Ctrl-Z.
__attribute__((target("avx2"))) inline std::uint32_t LineMarks(__m256i bytes) {
  const __m256i marks =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kLineFeed)),
                                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kCarriageReturn))),
                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kEndOfText)));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(marks));
}

// The same, 64 bytes at a time: most lines take one step.
__attribute__((target("avx2"))) const char* FindLineMarkWide(const char* begin, const char* end) {
  for (; end - begin >= 64; begin += 64) {
    const std::uint64_t marks =
        LineMarks(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin))) |
        std::uint64_t{LineMarks(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + 32)))}
            << 32;
    if (marks != 0) return begin + __builtin_ctzll(marks);
  }
  return FindLineMarkByBytes(begin, end);
}

// The widest search this processor can run.
const char* (*ChooseLineMarkFinder())(const char*, const char*) {
  return __builtin_cpu_supports("avx2") ? FindLineMarkWide : FindLineMarkByBytes;
}
#else
const char* (*ChooseLineMarkFinder())(const char*, const char*) { return FindLineMarkByBytes; }
#endif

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
    : findLineMark_(ChooseLineMarkFinder()), source_(source), buffer_(new char[kBufferSize]) {}

bool ControlFileLines::Fill() {
  if (atEnd_) return false;
  size_ = source_.Read(std::span<char>(buffer_.get(), kBufferSize));
  position_ = 0;
  if (size_ == 0) atEnd_ = true;
  return size_ != 0;
}

// Any line: one that spans reads, holds a CR or a Ctrl-Z, or ends the file without a LF.
bool ControlFileLines::NextSlowly(std::string_view& line) {
  if (position_ == size_ && !Fill()) return false;
  if (buffer_[position_] == kEndOfText) {
    atEnd_ = true;
    position_ = size_ = 0;
    return false;
  }
  const char* begin = buffer_.get() + position_;
  const char* end = buffer_.get() + size_;
  const char* lineFeed = FindByte(begin, end, kLineFeed);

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
