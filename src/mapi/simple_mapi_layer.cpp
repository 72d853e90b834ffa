/*
 * Chooses who answers the Simple MAPI calls from a setting, and holds two of the possible
 * answerers: one that refuses each call and one that writes it out as text. In the second, a call
 * is formatted into lines first and then written in one go, to a descriptor it was given or to a
 * file opened and closed again for that call. A failed write becomes the call's MAPI error code.
 */
#include "mapi/simple_mapi_layer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mapi/desktop_mail_client.h"
#include "mapi/trace.h"

namespace mailprep {
namespace {

constexpr std::string_view kPrintToFilePrefix = "print:";
#ifdef _WIN32
constexpr int kTraceFileFlags = O_WRONLY | O_APPEND | O_CREAT | O_BINARY;  // bytes, not text
#else
// O_APPEND puts each write at the current end of the file, so reopening it for the next call adds
// to the trace instead of overwriting it.
constexpr int kTraceFileFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
#endif

// write() may take only part of the text: if it takes 4 of 10 bytes, the loop goes on with the
// last 6. An interrupted call is repeated. On false, a first part may already be out.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

class AbsentMapi : public SimpleMapi {
 public:
  ULONG MAPILogon(ULONG_PTR, const char*, const char*, FLAGS, ULONG, LHANDLE*) override {
    return MAPI_E_USER_ABORT;
  }
  ULONG MAPISendMail(LHANDLE, ULONG_PTR, MapiMessage*, FLAGS, ULONG) override {
    return MAPI_E_USER_ABORT;
  }
  ULONG MAPILogoff(LHANDLE, ULONG_PTR, FLAGS, ULONG) override { return MAPI_E_USER_ABORT; }
};

// The trace goes out call by call, so that a failure part way still leaves what came before.
class PrintMapi : public SimpleMapi {
 public:
  explicit PrintMapi(int fd) : fd_(fd) {}
  // The path must not be empty: Emit would then write to fd_, which is still -1, and fail.
  explicit PrintMapi(std::string path) : path_(std::move(path)) {}

  ULONG MAPILogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags, ULONG,
                  LHANDLE* session) override {
    // The trace goes first, so a failed logon neither uses up a session number nor touches
    // `*session`. The first session is 1.
    if (!Emit(TraceLogon(ui, profile, password, flags))) return MAPI_E_LOGIN_FAILURE;
    *session = ++sessionsOpened_;
    return SUCCESS_SUCCESS;
  }

  ULONG MAPISendMail(LHANDLE session, ULONG_PTR ui, MapiMessage* message, FLAGS flags,
                     ULONG) override {
    return Emit(TraceSendMail(session, ui, message, flags)) ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
  }

  ULONG MAPILogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags, ULONG) override {
    return Emit(TraceLogoff(session, ui, flags)) ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
  }

 private:
  bool Emit(std::string_view lines) {
    if (path_.empty()) return WriteAll(fd_, lines);
    int fd = ::open(path_.c_str(), kTraceFileFlags, 0666);
    if (fd < 0) return false;
    bool written = WriteAll(fd, lines);
    // close() stands first so that it runs even after a failed write; its own result counts
    // because some file systems report a write error only there.
    return ::close(fd) == 0 && written;
  }

  int fd_ = -1;
  std::string path_;
  LHANDLE sessionsOpened_ = 0;
};

}  // namespace

MailProviderChoice ChooseMailProvider(const char* setting) {
  std::string_view value = setting == nullptr ? std::string_view() : std::string_view(setting);
  if (value.empty() || value == "desktop") return {MailProvider::kDesktop, {}};
  if (value == "none") return {MailProvider::kAbsent, {}};
  if (value == "print") return {MailProvider::kPrint, {}};
  // "print:" alone has 6 characters, no more than the prefix, and falls through to refused.
  if (value.starts_with(kPrintToFilePrefix) && value.size() > kPrintToFilePrefix.size()) {
    return {MailProvider::kPrintToFile, std::string(value.substr(kPrintToFilePrefix.size()))};
  }
  return {MailProvider::kRefused, {}};
}

std::unique_ptr<SimpleMapi> CreateAbsentMapi() { return std::make_unique<AbsentMapi>(); }

std::unique_ptr<SimpleMapi> CreatePrintMapi(int fd) { return std::make_unique<PrintMapi>(fd); }

std::unique_ptr<SimpleMapi> CreatePrintToFileMapi(std::string path) {
  return std::make_unique<PrintMapi>(std::move(path));
}

std::unique_ptr<SimpleMapi> CreateSimpleMapi(const char* setting, MessageBoxes& boxes,
                                             int diagnostics) {
  MailProviderChoice choice = ChooseMailProvider(setting);
  switch (choice.provider) {
    case MailProvider::kDesktop:
      return CreateDesktopMapi(boxes);
    case MailProvider::kAbsent:
      return CreateAbsentMapi();
    case MailProvider::kPrint:
      return CreatePrintMapi(STDOUT_FILENO);
    case MailProvider::kPrintToFile:
      return CreatePrintToFileMapi(std::move(choice.traceFile));
    case MailProvider::kRefused:
      break;
  }
  // A null `setting` has already returned as the desktop choice, so appending it here is defined.
  std::string complaint = std::string("mailprep: ") + kMailClientVariable + "=" + setting +
                          " is not a mail client setting; accepted: " + kAcceptedMailClients +
                          "\n";
  (void)WriteAll(diagnostics, complaint);
  return CreateAbsentMapi();
}

}  // namespace mailprep
