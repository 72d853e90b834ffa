// A stand-in for the system's Simple MAPI (MAPI32.DLL) that records every call with every field
// it is handed, in the dry run's trace format, and answers with the codes a test asks for.
//
//   FAKE_MAPI_RECORD  file the records are appended to
//   FAKE_MAPI_LOGON   code MAPILogon gives (default 0)
//   FAKE_MAPI_SEND    code MAPISendMail gives (default 0)
//
// While the compose dialog would be up, it also records what the program's windows look like:
// "during-send application-visible=A form-visible=F enabled-windows=N".

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mapi/trace.h"

namespace {

constexpr mailprep::LHANDLE kSession = 7;

void Record(const std::string& lines) {
  const char* path = std::getenv("FAKE_MAPI_RECORD");
  if (path == nullptr) return;
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  (void)WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  (void)CloseHandle(file);
}

mailprep::ULONG Code(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? 0 : static_cast<mailprep::ULONG>(std::strtoul(value, nullptr, 10));
}

struct WindowCensus {
  int enabled = 0;
  bool formVisible = false;
};

BOOL CALLBACK CountWindow(HWND window, LPARAM lParam) {
  auto* census = reinterpret_cast<WindowCensus*>(lParam);
  char className[32] = {};
  (void)GetClassNameA(window, className, sizeof className);
  if (std::string(className) == "TForm1" && IsWindowVisible(window)) census->formVisible = true;
  if (IsWindowVisible(window) && IsWindowEnabled(window)) ++census->enabled;
  return TRUE;
}

}  // namespace

using mailprep::FLAGS;
using mailprep::LHANDLE;
using mailprep::MapiMessage;

extern "C" {

__declspec(dllexport) mailprep::ULONG WINAPI
    MAPILogon(ULONG_PTR ui, LPSTR profile, LPSTR password, FLAGS flags, mailprep::ULONG,
              LHANDLE* session) {
  Record(mailprep::TraceLogon(ui, profile, password, flags));
  ULONG code = Code("FAKE_MAPI_LOGON");
  if (code == 0) *session = kSession;
  return code;
}

__declspec(dllexport) mailprep::ULONG WINAPI
    MAPISendMail(LHANDLE session, ULONG_PTR ui, MapiMessage* message, FLAGS flags,
                 mailprep::ULONG) {
  WindowCensus census;
  (void)EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&census));
  std::string lines = mailprep::TraceSendMail(session, ui, message, flags);
  lines += "during-send application-visible=" +
           std::to_string(IsWindowVisible(reinterpret_cast<HWND>(ui)) ? 1 : 0) +
           " form-visible=" + std::to_string(census.formVisible ? 1 : 0) +
           " enabled-windows=" + std::to_string(census.enabled) + "\n";
  Record(lines);
  return Code("FAKE_MAPI_SEND");
}

__declspec(dllexport) mailprep::ULONG WINAPI
    MAPILogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags, mailprep::ULONG) {
  Record(mailprep::TraceLogoff(session, ui, flags));
  return 0;
}

}  // extern "C"
