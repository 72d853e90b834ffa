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

// Answers like a Simple MAPI that is not installed: every call gives MAPI_E_USER_ABORT.
std::unique_ptr<SimpleMapi> CreateAbsentMapi();

}  // namespace mailprep
