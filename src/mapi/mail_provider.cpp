/*
 * Turns the mail client setting into the object that answers the Simple MAPI calls. The text is
 * first parsed into a provider choice, a step without side effects, and the factory then builds
 * the matching implementation from that choice. A setting that is not recognised yields an object
 * that refuses each call, not a null pointer.
 */
#include "mapi/mail_provider.h"

#include <unistd.h>

#include <csignal>
#include <utility>

#include "base/diagnostic_line.h"
#include "base/write_all.h"
#include "language/translation.h"
#include "mapi/print_mapi.h"
#include "mapi/system_mapi.h"

namespace mailprep {
namespace {

constexpr std::string_view kPrintToFilePrefix = "print:";

class AbsentMapi : public SimpleMapi {
 public:
  // The session handle is left unwritten, so a caller must check the result before using it.
  ULONG MAPILogon(ULONG_PTR, const char*, const char*, FLAGS, ULONG, LHANDLE*) override {
    return MAPI_E_USER_ABORT;
  }
  ULONG MAPISendMail(LHANDLE, ULONG_PTR, MapiMessage*, FLAGS, ULONG) override {
    return MAPI_E_USER_ABORT;
  }
  ULONG MAPILogoff(LHANDLE, ULONG_PTR, FLAGS, ULONG) override { return MAPI_E_USER_ABORT; }
};

// A reader of the trace that went away is a failed write, told in a line like any other, not a
// silent death by SIGPIPE. The dry run starts no program that would inherit the setting.
void TreatBrokenPipesAsWriteErrors() {
#ifdef SIGPIPE
  (void)std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace

MailProviderChoice ChooseMailProvider(const char* setting) {
  // Building a string_view from a null pointer is undefined behaviour, so null becomes an empty
  // view and takes the desktop branch.
  std::string_view value = setting == nullptr ? std::string_view() : std::string_view(setting);
  if (value.empty() || value == "desktop") return {MailProvider::kDesktop, {}};
  if (value == "none") return {MailProvider::kAbsent, {}};
  if (value == "print") return {MailProvider::kPrint, {}};
  // The size test turns away a bare "print:", since an empty path means descriptor output to
  // PrintMapi; "print:out.txt" gives "out.txt".
  if (value.starts_with(kPrintToFilePrefix) && value.size() > kPrintToFilePrefix.size()) {
    return {MailProvider::kPrintToFile, std::string(value.substr(kPrintToFilePrefix.size()))};
  }
  return {MailProvider::kRefused, {}};
}

std::unique_ptr<SimpleMapi> CreateAbsentMapi() { return std::make_unique<AbsentMapi>(); }

std::unique_ptr<SimpleMapi> CreateSimpleMapi(const char* setting, MessageBoxes& boxes,
                                             int diagnostics) {
  MailProviderChoice choice = ChooseMailProvider(setting);
  switch (choice.provider) {
    case MailProvider::kDesktop:
      return CreateSystemMapi(boxes, diagnostics);
    case MailProvider::kAbsent:
      return CreateAbsentMapi();
    case MailProvider::kPrint:
      TreatBrokenPipesAsWriteErrors();
      return CreatePrintMapi(STDOUT_FILENO, diagnostics);
    case MailProvider::kPrintToFile:
      TreatBrokenPipesAsWriteErrors();
      return CreatePrintToFileMapi(std::move(choice.traceFile), diagnostics);
    case MailProvider::kRefused:
      break;
  }
  // `setting` cannot be null here: null was read as the desktop choice and returned above.
  const std::string variable = std::string(kMailClientVariable) + "=" + setting;
  (void)WriteAll(diagnostics,
                 DiagnosticLine(Filled(Translated("%1 is not a mail client setting; accepted: %2"),
                                       {variable, kAcceptedMailClients})));
  return CreateAbsentMapi();
}

}  // namespace mailprep
