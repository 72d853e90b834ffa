#include "mapi/print_mapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/file.h>
#endif

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/diagnostic_line.h"
#include "base/write_all.h"
#include "language/translation.h"
#include "mapi/trace.h"

namespace mailprep {
namespace {

#ifdef _WIN32
constexpr int kTraceFileFlags = O_WRONLY | O_APPEND | O_CREAT | O_BINARY;  // bytes, not text
// Windows locks byte ranges, not files, and reserves no room ahead: records of two runs
// tracing to one file at once may mix there, and a full disk shows at the line it hits.
void LockAgainstOtherTraces(int) {}
int ReserveRoom(int, off_t, off_t) { return EOPNOTSUPP; }
constexpr int kQuotaExceeded = ENOSPC;  // no quotas apart
#else
constexpr int kTraceFileFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
constexpr int kQuotaExceeded = EDQUOT;
void LockAgainstOtherTraces(int fd) {
  (void)::flock(fd, LOCK_EX);  // where there are no locks, the trace goes on without
}
// 0, or the errno of a file system that cannot reserve the room.
int ReserveRoom(int fd, off_t offset, off_t length) {
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length) == 0 ? 0 : errno;
}
#endif

// Hands the trace to a file descriptor as it is written, keeping the error that stopped it.
class DescriptorTraceOutput : public TraceOutput {
 public:
  explicit DescriptorTraceOutput(int fd) : fd_(fd) {}
  int error() const { return error_; }

 protected:
  bool Deliver(std::string_view piece) override {
    int failure = WriteAll(fd_, piece);
    if (failure == 0) return true;
    error_ = failure;
    return false;
  }

 private:
  int fd_;
  int error_ = 0;
};

// More than a logoff line can take: three numbers of at most 20 digits and their words.
constexpr off_t kLogoffRoom = 128;

// The trace of one session, logon to logoff, is one record, written as it goes. When any of it
// cannot be written, the record is taken back where the destination allows (a regular file is
// cut back to its size before the record), the failure is told in one line on the diagnostics
// descriptor, and the record's calls fail from there on.
class PrintMapi : public SimpleMapi {
 public:
  PrintMapi(int fd, int diagnostics) : fd_(fd), diagnostics_(diagnostics) {}
  PrintMapi(std::string path, int diagnostics)
      : path_(std::move(path)), diagnostics_(diagnostics) {}
  ~PrintMapi() override {
    if (!path_.empty() && fd_ >= 0) (void)::close(fd_);
  }
  PrintMapi(const PrintMapi&) = delete;
  PrintMapi& operator=(const PrintMapi&) = delete;

  ULONG MAPILogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags, ULONG,
                  LHANDLE* session) override {
    abandoned_ = false;
    if (!OpenRecord()) return MAPI_E_LOGIN_FAILURE;
    DescriptorTraceOutput output(fd_);
    WriteLogonTrace(output, ui, profile, password, flags);
    if (!Finish(output)) return MAPI_E_LOGIN_FAILURE;
    *session = ++sessionsOpened_;
    return SUCCESS_SUCCESS;
  }

  ULONG MAPISendMail(LHANDLE session, ULONG_PTR ui, MapiMessage* message, FLAGS flags,
                     ULONG) override {
    if (!OpenRecord()) return MAPI_E_FAILURE;
    DescriptorTraceOutput output(fd_);
    WriteSendMailTrace(output, session, ui, message, flags);
    if (!Finish(output) || !ReserveRoomForLogoff()) return MAPI_E_FAILURE;
    return SUCCESS_SUCCESS;
  }

  ULONG MAPILogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags, ULONG) override {
    if (!OpenRecord()) return MAPI_E_FAILURE;
    DescriptorTraceOutput output(fd_);
    WriteLogoffTrace(output, session, ui, flags);
    if (!Finish(output)) return MAPI_E_FAILURE;
    CloseRecord();
    return SUCCESS_SUCCESS;
  }

 private:
  bool ToFile() const { return !path_.empty(); }

  // The file stays open, and locked against other traces, from the record's first line to its
  // last, so that records of processes tracing to the same file neither mix nor cut each other.
  bool OpenRecord() {
    if (abandoned_) return false;
    if (!ToFile() || fd_ >= 0) return true;
    fd_ = ::open(path_.c_str(), kTraceFileFlags, 0666);
    if (fd_ < 0) {
      Abandon(errno);
      return false;
    }
    LockAgainstOtherTraces(fd_);
    struct stat status;
    regularFile_ = ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
    recordStart_ = regularFile_ ? status.st_size : 0;
    return true;
  }

  bool Finish(DescriptorTraceOutput& output) {
    if (output.Flush()) return true;
    Abandon(output.error());
    return false;
  }

  // The send is what tells the caller whether the mail was taken: a full file system must show
  // there, not at the logoff, whose result nobody reads. Where the file system cannot reserve,
  // the logoff line takes its chance.
  bool ReserveRoomForLogoff() {
    if (!ToFile() || !regularFile_) return true;
    struct stat status;
    if (::fstat(fd_, &status) != 0) return true;
    int error = ReserveRoom(fd_, status.st_size, kLogoffRoom);
    if (error == 0) return true;
    if (error != ENOSPC && error != kQuotaExceeded) return true;
    Abandon(error);
    return false;
  }

  void CloseRecord() {
    if (!ToFile()) return;
    if (regularFile_) {
      // Gives back what the reservation left beyond the end.
      struct stat status;
      if (::fstat(fd_, &status) == 0) (void)!::ftruncate(fd_, status.st_size);
    }
    (void)::close(fd_);
    fd_ = -1;
  }

  void Abandon(int error) {
    abandoned_ = true;
    if (ToFile() && fd_ >= 0) {
      if (regularFile_) (void)!::ftruncate(fd_, recordStart_);
      (void)::close(fd_);
      fd_ = -1;
    }
    (void)WriteAll(diagnostics_,
                   DiagnosticLine(Filled(
                       Translated("the trace could not be written to %1: %2"),
                       {ToFile() ? path_ : Translated("standard output"), std::strerror(error)})));
  }

  int fd_ = -1;
  std::string path_;  // empty: the trace goes to fd_, which stays ours to write, never to close
  int diagnostics_;
  bool regularFile_ = false;
  off_t recordStart_ = 0;
  bool abandoned_ = false;
  LHANDLE sessionsOpened_ = 0;
};

}  // namespace

std::unique_ptr<SimpleMapi> CreatePrintMapi(int fd, int diagnostics) {
  return std::make_unique<PrintMapi>(fd, diagnostics);
}

std::unique_ptr<SimpleMapi> CreatePrintToFileMapi(std::string path, int diagnostics) {
  return std::make_unique<PrintMapi>(std::move(path), diagnostics);
}

}  // namespace mailprep
