// The system's Simple MAPI: MAPI32.DLL, loaded at the first call when the system declares Simple
// MAPI present, its entry points looked up by name at their first use, and released when the
// process ends. Absent, unloadable or missing an entry point: the call gives MAPI_E_USER_ABORT.

#include "mapi/system_mapi_win32.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

#include "base/diagnostic_line.h"
#include "base/write_all.h"
#include "language/translation.h"
#include "mapi/system_mapi.h"

namespace mailprep {
namespace {

// The published entry points; on 64-bit Windows there is one calling convention, and the
// records are laid out alike on both sides.
using LogonFunction = ULONG(WINAPI*)(ULONG_PTR, LPSTR, LPSTR, FLAGS, ULONG, LHANDLE*);
using SendMailFunction = ULONG(WINAPI*)(LHANDLE, ULONG_PTR, MapiMessage*, FLAGS, ULONG);
using LogoffFunction = ULONG(WINAPI*)(LHANDLE, ULONG_PTR, FLAGS, ULONG);

// The registry's declaration. Windows NT 3.51 and before declared it in the profile file, but
// this program does not start there: it imports GetFileSizeEx, which came with Windows 2000.
bool SimpleMapiDeclaredPresent() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows Messaging Subsystem", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  char value[8] = {};
  DWORD type = 0;
  DWORD size = sizeof value - 1;  // a NUL stays behind whatever is read
  bool present = RegQueryValueExA(key, "MAPI", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                  &size) == ERROR_SUCCESS &&
                 type == REG_SZ && std::strcmp(value, "1") == 0;
  (void)RegCloseKey(key);
  return present;
}

// Lives for the whole process, as the class library's binding does: a second hand-off in the
// same process finds Simple MAPI as the first did.
class SystemMapiLibrary {
 public:
  static SystemMapiLibrary& Instance() {
    static SystemMapiLibrary library;
    return library;
  }

  FARPROC EntryPoint(const char* name, FARPROC& remembered) {
    if (remembered != nullptr) return remembered;
    if (!decided_) {
      decided_ = true;
      if (SimpleMapiDeclaredPresent()) library_ = LoadLibraryA("MAPI32.DLL");
    }
    if (library_ == nullptr) return nullptr;
    remembered = GetProcAddress(library_, name);
    return remembered;
  }

  FARPROC logon = nullptr;
  FARPROC sendMail = nullptr;
  FARPROC logoff = nullptr;

 private:
  SystemMapiLibrary() = default;
  ~SystemMapiLibrary() {
    if (library_ != nullptr) (void)FreeLibrary(library_);
  }

  bool decided_ = false;
  HMODULE library_ = nullptr;
};

constexpr char kMailClients[] = "Software\\Clients\\Mail";
#ifdef _WIN64
constexpr int kProgramBits = 64;
constexpr REGSAM kOwnView = KEY_WOW64_64KEY;
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr int kProgramBits = 32;
constexpr REGSAM kOwnView = KEY_WOW64_32KEY;
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

std::optional<std::string> ReadText(HKEY root, const std::string& path, const char* name,
                                    REGSAM view) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  char text[1024] = {};
  DWORD type = 0;
  DWORD size = sizeof text - 1;  // a NUL stays behind whatever is read
  LSTATUS status =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  (void)RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || text[0] == '\0') {
    return std::nullopt;
  }
  return std::string(text);
}

// As the MAPI32.DLL stub chooses: the user's default mail client before the machine's.
std::optional<std::string> DefaultMailClient(REGSAM view) {
  if (auto client = ReadText(HKEY_CURRENT_USER, kMailClients, nullptr, view)) return client;
  return ReadText(HKEY_LOCAL_MACHINE, kMailClients, nullptr, view);
}

// The values through which the stub finds a client's own MAPI library.
bool HasMapiLibrary(const std::string& client, REGSAM view) {
  std::string key = std::string(kMailClients) + "\\" + client;
  for (const char* name : {"DLLPath", "DLLPathEx", "MSIComponentID"}) {
    if (ReadText(HKEY_LOCAL_MACHINE, key, name, view)) return true;
  }
  return false;
}

bool OnSixtyFourBitWindows() {
#ifdef _WIN64
  return true;
#else
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

template <typename Function>
Function Find(const char* name, FARPROC& remembered) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(SystemMapiLibrary::Instance().EntryPoint(name, remembered)));
}

class SystemMapi : public SimpleMapi {
 public:
  explicit SystemMapi(int diagnostics) : diagnostics_(diagnostics) {}

  ULONG MAPILogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags,
                  ULONG reserved, LHANDLE* session) override {
    auto logon = Find<LogonFunction>("MAPILogon", SystemMapiLibrary::Instance().logon);
    ULONG code = logon == nullptr ? MAPI_E_USER_ABORT
                                  : logon(ui, const_cast<LPSTR>(profile),
                                          const_cast<LPSTR>(password), flags, reserved, session);
    if (code != SUCCESS_SUCCESS) ExplainOtherBitness();
    return code;
  }

  ULONG MAPISendMail(LHANDLE session, ULONG_PTR ui, MapiMessage* message, FLAGS flags,
                     ULONG reserved) override {
    auto send = Find<SendMailFunction>("MAPISendMail", SystemMapiLibrary::Instance().sendMail);
    if (send == nullptr) return MAPI_E_USER_ABORT;
    return send(session, ui, message, flags, reserved);
  }

  ULONG MAPILogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags, ULONG reserved) override {
    auto logoff = Find<LogoffFunction>("MAPILogoff", SystemMapiLibrary::Instance().logoff);
    if (logoff == nullptr) return MAPI_E_USER_ABORT;
    return logoff(session, ui, flags, reserved);
  }

 private:
  // The error box stays as it is; the likely cause goes to standard error, for the calling
  // script, and to the debugger's output, where a user without a console can look.
  void ExplainOtherBitness() const {
    std::optional<std::string> client = MailClientOfOtherBitnessOnly();
    if (!client) return;
    std::string note = OtherBitnessNote(*client);
    OutputDebugStringA(note.c_str());
    (void)WriteAll(diagnostics_, note);
  }

  int diagnostics_;
};

}  // namespace

std::optional<std::string> MailClientOfOtherBitnessOnly() {
  if (!OnSixtyFourBitWindows()) return std::nullopt;
  if (auto own = DefaultMailClient(kOwnView); own && HasMapiLibrary(*own, kOwnView)) {
    return std::nullopt;
  }
  std::optional<std::string> other = DefaultMailClient(kOtherView);
  if (other && HasMapiLibrary(*other, kOtherView)) return other;
  return std::nullopt;
}

std::string OtherBitnessNote(std::string_view client) {
  const int otherBits = kProgramBits == 64 ? 32 : 64;
  return DiagnosticLine(Filled(Translated("the default mail client \"%1\" is registered for "
                                          "%2-bit programs only and this mailprep is %3-bit: "
                                          "install the %2-bit mailprep"),
                               {client, std::to_string(otherBits), std::to_string(kProgramBits)}));
}

// The mail client is whichever one the system's Simple MAPI serves; it shows its own boxes.
std::unique_ptr<SimpleMapi> CreateSystemMapi(MessageBoxes&, int diagnostics) {
  return std::make_unique<SystemMapi>(diagnostics);
}

}  // namespace mailprep
