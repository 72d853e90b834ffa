/*
 * Turns the blocks of bytes a source delivers into lines, and words the errors the user sees. Next
 * lends a line straight from the buffer when it lies there whole and needs no change; otherwise
 * NextSlowly gathers it in longLine_, calling Fill for more bytes. Both start at position_ and
 * leave it after the line's LF, so they can take turns. Either kind of line is overwritten by
 * later calls, so a caller has to copy what it wants to keep.
 */
#include "intake/control_file.h"

#include <cstring>

namespace mailprep {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = '\x1a';  // Ctrl-Z

// Returns `end` when the byte is absent, so callers can use the result as the end of a range
// without a separate test.
const char* FindByte(const char* begin, const char* end, char byte) {
  const void* found = std::memchr(begin, byte, static_cast<std::size_t>(end - begin));
  return found == nullptr ? end : static_cast<const char*>(found);
}

void AppendWithoutCarriageReturns(std::string& line, const char* begin, const char* end) {
  while (begin != end) {
    const char* carriageReturn = FindByte(begin, end, kCarriageReturn);
    line.append(begin, carriageReturn);
    begin = carriageReturn == end ? end : carriageReturn + 1;
  }
}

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

}  // namespace

InOutError::InOutError(IoFailure failure, int errorCode)
    : std::runtime_error(InOutMessage(failure, errorCode)), errorCode_(errorCode) {}

ControlFileLines::ControlFileLines(ControlFileSource& source)
    : source_(source), buffer_(new char[kBufferSize]) {}

// Most lines lie whole in the buffer and end in LF or CR LF, with no other CR and no Ctrl-Z:
// they are lent without a copy.
bool ControlFileLines::Next(std::string_view& line) {
  const char* begin = buffer_.get() + position_;
  const char* end = buffer_.get() + size_;
  const char* lineFeed = FindByte(begin, end, kLineFeed);
  if (lineFeed != end) {
    // Without the test against `begin`, an empty line would look at a byte before the unread part,
    // or before the buffer itself.
    const char* textEnd =
        lineFeed != begin && lineFeed[-1] == kCarriageReturn ? lineFeed - 1 : lineFeed;
    if (FindByte(begin, textEnd, kCarriageReturn) == textEnd &&
        FindByte(begin, textEnd, kEndOfText) == textEnd) {
      line = std::string_view(begin, static_cast<std::size_t>(textEnd - begin));
      position_ = static_cast<std::size_t>(lineFeed + 1 - buffer_.get());
      return true;
    }
  }
  return NextSlowly(line);
}

bool ControlFileLines::Fill() {
  if (atEnd_) return false;
  size_ = source_.Read(std::span<char>(buffer_.get(), kBufferSize));
  position_ = 0;
  // The end is remembered, so the source is not read again after it has returned 0.
  if (size_ == 0) atEnd_ = true;
  return size_ != 0;
}

// Any line: one that spans reads, holds a CR or a Ctrl-Z, or ends the file without a LF.
bool ControlFileLines::NextSlowly(std::string_view& line) {
  if (position_ == size_ && !Fill()) return false;
  // Tested only on the first byte of a line. Emptying the buffer sends every later call back to
  // Fill, which refuses because of atEnd_, so whatever follows the mark is never returned.
  if (buffer_[position_] == kEndOfText) {
    atEnd_ = true;
    position_ = size_ = 0;
    return false;
  }
  const char* begin = buffer_.get() + position_;
  const char* end = buffer_.get() + size_;
  const char* lineFeed = FindByte(begin, end, kLineFeed);

  longLine_.clear();
  bool textEnded = false;  // after a Ctrl-Z inside the line, skip to its LF
  for (;;) {
    if (!textEnded) {
      // "ab", Ctrl-Z, "cd", LF gives "ab". The flag outlives a refill, so the rest of the line is
      // skipped even when it arrives in later blocks.
      const char* textEnd = FindByte(begin, lineFeed, kEndOfText);
      textEnded = textEnd != lineFeed;
      AppendWithoutCarriageReturns(longLine_, begin, textEnd);
    }
    position_ = static_cast<std::size_t>(lineFeed - buffer_.get());
    if (lineFeed != end) {
      ++position_;
      break;
    }
    // The file ended without a LF: what was gathered is its last line, and the next call returns
    // false.
    if (!Fill()) break;
    begin = buffer_.get();
    end = begin + size_;
    lineFeed = FindByte(begin, end, kLineFeed);
  }
  line = longLine_;
  return true;
}

}  // namespace mailprep
