// The system's Simple MAPI: MAPI32.DLL, loaded at the first call when the system declares Simple
// MAPI present, its entry points looked up by name at their first use, and released when the
// process ends. Absent, unloadable or missing an entry point: the call gives MAPI_E_USER_ABORT.

#include <windows.h>

#include <cstring>

#include "mapi/simple_mapi_layer.h"

namespace mailprep {
namespace {

// The published entry points; on 64-bit Windows there is one calling convention, and the
// records are laid out alike on both sides.
using LogonFunction = ULONG(WINAPI*)(ULONG_PTR, LPSTR, LPSTR, FLAGS, ULONG, LHANDLE*);
using SendMailFunction = ULONG(WINAPI*)(LHANDLE, ULONG_PTR, MapiMessage*, FLAGS, ULONG);
using LogoffFunction = ULONG(WINAPI*)(LHANDLE, ULONG_PTR, FLAGS, ULONG);

bool SimpleMapiDeclaredPresent() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  bool known = GetVersionExA(&version) != FALSE;
#pragma GCC diagnostic pop
  if (known && (version.dwMajorVersion < 3 ||
                (version.dwMajorVersion == 3 && version.dwMinorVersion <= 51))) {
    return GetProfileIntA("Mail", "MAPI", 0) != 0;
  }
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

template <typename Function>
Function Find(const char* name, FARPROC& remembered) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(SystemMapiLibrary::Instance().EntryPoint(name, remembered)));
}

class SystemMapi : public SimpleMapi {
 public:
  ULONG MAPILogon(ULONG_PTR ui, const char* profile, const char* password, FLAGS flags,
                  ULONG reserved, LHANDLE* session) override {
    auto logon = Find<LogonFunction>("MAPILogon", SystemMapiLibrary::Instance().logon);
    if (logon == nullptr) return MAPI_E_USER_ABORT;
    return logon(ui, const_cast<LPSTR>(profile), const_cast<LPSTR>(password), flags, reserved,
                 session);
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
};

}  // namespace

std::unique_ptr<SimpleMapi> CreateSystemMapi() {
  return std::make_unique<SystemMapi>();
}

}  // namespace mailprep
