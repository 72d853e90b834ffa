/*
 * Opens control files through the Win32 API and reports failures as InOutError with the system's
 * error code. Open lends standard input or creates a handle of its own, and HandleSource remembers
 * which, since only an owned handle may be closed. Close reports a failure by throwing; the
 * destructor covers sources never closed and ignores the result.
 */
#include "intake/control_files_win32.h"

#include <windows.h>

#include <climits>
#include <cstdint>

namespace mailprep {
namespace {

[[noreturn]] void ThrowSystemError(DWORD errorCode) {
  throw InOutError(ClassifySystemError(errorCode), static_cast<int>(errorCode));
}

class HandleSource : public ControlFileSource {
 public:
  HandleSource(HANDLE handle, Ownership ownership, std::uint64_t size = 0)
      : handle_(handle), owned_(ownership == Ownership::kOwned), size_(size) {}
  ~HandleSource() override {
    if (owned_ && handle_ != INVALID_HANDLE_VALUE) (void)CloseHandle(handle_);
  }
  HandleSource(const HandleSource&) = delete;
  HandleSource& operator=(const HandleSource&) = delete;

  std::size_t Read(std::span<char> buffer) override {
    // ReadFile counts in 32 bits. Without the limit a buffer of exactly 4 GiB would be cut to a
    // request for 0 bytes, and the result would look like the end of the file.
    DWORD wanted = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
    DWORD count = 0;
    if (!ReadFile(handle_, buffer.data(), wanted, &count, nullptr)) {
      DWORD errorCode = GetLastError();
      // A pipe whose writer has gone has simply ended.
      if (errorCode == ERROR_BROKEN_PIPE) return 0;
      ThrowSystemError(errorCode);
    }
    return count;
  }

  void Close() override {
    if (!owned_ || handle_ == INVALID_HANDLE_VALUE) return;
    HANDLE handle = handle_;
    // Cleared before the call, so that the destructor does not close the handle again, even when
    // CloseHandle fails and this throws.
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) ThrowSystemError(GetLastError());
  }

  std::uint64_t SizeWhenOpened() const override { return size_; }

 private:
  HANDLE handle_;
  bool owned_;  // standard input is read, never closed
  std::uint64_t size_;
};

// A disk file's size; 0 for anything else or when it cannot be told.
std::uint64_t DiskFileSize(HANDLE file) {
  LARGE_INTEGER size;
  // GetFileType comes first, as a size means nothing for a pipe or a console.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace

IoFailure ClassifySystemError(unsigned long errorCode) {
  switch (errorCode) {
    case ERROR_FILE_NOT_FOUND:
      return IoFailure::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
      return IoFailure::kInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES:
      return IoFailure::kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return IoFailure::kAccessDenied;
    // A sharing violation ends here too, so the user sees its number: "I/O error 32".
    default:
      return IoFailure::kOther;
  }
}

std::unique_ptr<ControlFileSource> Win32ControlFileOpener::Open(const std::string& name) {
  if (name.empty()) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // GetStdHandle gives null when the process has no standard input and INVALID_HANDLE_VALUE when
    // the call fails; both are reported alike.
    if (input == nullptr || input == INVALID_HANDLE_VALUE) ThrowSystemError(ERROR_INVALID_HANDLE);
    return std::make_unique<HandleSource>(input, Ownership::kBorrowed);
  }
  // c_str() would end at an inner NUL, and a file of a shorter name would be opened instead.
  if (name.size() > kLongestControlFileName || name.find('\0') != std::string::npos) {
    ThrowSystemError(ERROR_INVALID_NAME);
  }
  // Sharing for reading only: the call fails while another process has the file open for writing,
  // and while this handle is open nobody can open the file to write to it or delete it.
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowSystemError(GetLastError());
  return std::make_unique<HandleSource>(file, Ownership::kOwned, DiskFileSize(file));
}

}  // namespace mailprep
