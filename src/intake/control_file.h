#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mailprep {

// How the intake fails: an InOutError thrown where a control file is opened, read or closed,
// with the system's own message; the shell shows it in the exception box and hands nothing over.
// Nothing else of the intake fails: a parameter or a line it cannot use is left aside.

// What went wrong with a control file, by meaning; each kind has its own message, written in
// InOutMessage (control_file.cpp).
enum class IoFailure {
  kFileNotFound,
  kInvalidFilename,  // a folder on the path is missing or is not a folder
  kTooManyOpenFiles,
  kAccessDenied,  // no right to read, or the name is a folder
  kOther,         // the message carries the system error code
};

// The failure of opening, reading or closing a control file. Carries the system error code
// (errno) and the message that the user sees.
class InOutError : public std::runtime_error {
 public:
  InOutError(IoFailure failure, int errorCode);

  int errorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// Whether a source closes what it reads: standard input is read, never closed.
enum class Ownership { kOwned, kBorrowed };

// The bytes of one opened control file.
class ControlFileSource {
 public:
  virtual ~ControlFileSource() = default;
  // Fills the front of `buffer`; 0 means the end of the file. Throws InOutError.
  virtual std::size_t Read(std::span<char> buffer) = 0;
  // Throws InOutError.
  virtual void Close() = 0;
  // The file's size as it was when opened, so that a reader can make room once; 0 when it is not
  // known (a pipe, a terminal). A hint only: the bytes read are what counts.
  virtual std::uint64_t SizeWhenOpened() const { return 0; }
};

class ControlFileOpener {
 public:
  virtual ~ControlFileOpener() = default;
  // Opens the named file for reading; the empty name stands for standard input.
  // Throws InOutError.
  virtual std::unique_ptr<ControlFileSource> Open(const std::string& name) = 0;
};

// Splits a control file into lines. LF ends a line; CR is dropped wherever it stands, so CR LF
// and LF files read alike. Ctrl-Z is the old end-of-text mark: at the start of a line it ends
// the file, inside a line it ends that line's text up to the next LF. Every other byte, NUL
// and bytes from 0x80 included, passes unchanged. No length limit.
class ControlFileLines {
 public:
  explicit ControlFileLines(ControlFileSource& source);

  // Points `line` at the next line, valid until the next call; false at the end of the file.
  bool Next(std::string_view& line);

 private:
  bool NextSlowly(std::string_view& line);
  bool Fill();

  ControlFileSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::string longLine_;  // a line that spans reads, or whose CRs are dropped
  std::size_t position_ = 0;
  std::size_t size_ = 0;
  bool atEnd_ = false;
};

}  // namespace mailprep
