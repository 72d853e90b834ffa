#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mapi/message_boxes.h"
#include "mapi/simple_mapi.h"

namespace mailprep {

// Which provider answers the Simple MAPI calls, from the MAILPREP_CLIENT setting.
enum class MailProvider {
  kDesktop,      // unset, empty or "desktop": the desktop's default mailto handler
  kAbsent,       // "none": no mail system
  kPrint,        // "print": the trace on standard output
  kPrintToFile,  // "print:FILE": the trace appended to FILE
  kRefused,      // anything else: treated as no mail system
};

struct MailProviderChoice {
  MailProvider provider;
  std::string traceFile;  // for kPrintToFile
};

MailProviderChoice ChooseMailProvider(const char* setting);

inline constexpr char kMailClientVariable[] = "MAILPREP_CLIENT";
inline constexpr char kAcceptedMailClients[] = "desktop, none, print, print:FILE";

// The Simple MAPI layer of this process: decides its provider once, from the setting given.
// A refused setting is reported on `diagnostics` (a file descriptor) and acts as no mail system.
std::unique_ptr<SimpleMapi> CreateSimpleMapi(const char* setting, MessageBoxes& boxes,
                                             int diagnostics);

#ifdef _WIN32
// The system's own Simple MAPI, MAPI32.DLL: the mail client that Windows declares, on Windows
// the one that "desktop" names. When the logon fails because that client serves programs of
// the other bitness only, a line on `diagnostics` says so.
std::unique_ptr<SimpleMapi> CreateSystemMapi(int diagnostics);

// The default mail client (HKCU before HKLM, Software\Clients\Mail) when its MAPI library is
// registered only in the other bitness's view of the registry, which this program's MAPI32.DLL
// does not read. Nothing on 32-bit Windows, which has one view.
std::optional<std::string> MailClientOfOtherBitnessOnly();

// The line naming that client and the build that reaches it.
std::string OtherBitnessNote(std::string_view client);
#endif

// Answers like a Simple MAPI that is not installed: every call gives MAPI_E_USER_ABORT.
std::unique_ptr<SimpleMapi> CreateAbsentMapi();

// Writes the trace of each call to the file descriptor, or appends it to the named file, and
// answers as a client that took the mail. A trace that cannot be written whole is told in a line
// on `diagnostics` and fails the call; of a file, it leaves nothing behind.
std::unique_ptr<SimpleMapi> CreatePrintMapi(int fd, int diagnostics);
std::unique_ptr<SimpleMapi> CreatePrintToFileMapi(std::string path, int diagnostics);

}  // namespace mailprep
