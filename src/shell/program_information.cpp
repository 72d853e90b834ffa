/*
 * Answers --help and --version without starting a mail job. RequestedInformation recognises the
 * request and gives the text, and PrintInformation writes it and gives the exit status. The user's
 * language has to be chosen before the first of them is called, since the usage text is translated
 * at that moment.
 */
#include "shell/program_information.h"

#include <unistd.h>

#include "base/diagnostic_line.h"
#include "base/system_call_posix.h"
#include "base/write_all.h"
#include "language/translation.h"

namespace mailprep {
namespace {

// Only marked here, as a constant cannot be translated when it is initialised;
// RequestedInformation looks the translation up.
constexpr const char* kUsage = MarkedForTranslation(
    // TRANSLATORS: the keys, MAILPREP_CLIENT and its values, and the commands stay as they are.
    "Usage: mailprep KEY:VALUE ...\n"
    "Prepares an e-mail and opens it, pre-filled, in your own mail client's compose window,\n"
    "where you send it; mailprep itself never sends anything.\n"
    "\n"
    "Parameters, one KEY:VALUE each (a value ending in .txt is first read as a control file):\n"
    "  ctrf:FILE    read the control file FILE, one KEY:VALUE a line; ctrf: reads standard\n"
    "               input; a control file also takes cc:, ccname:, bcc:, bccname:\n"
    "  to:ADDRESS   one more To recipient\n"
    "  toname:NAME  the display name of the last to:\n"
    "  sub:TEXT     the subject\n"
    "  body:TEXT    one more line of the body\n"
    "  att:PATH     an attachment (up to three)\n"
    "\n"
    "MAILPREP_CLIENT chooses who receives the mail:\n"
    "  unset, empty or desktop  the desktop's default mailto handler\n"
    "  none                     nobody, as if no mail system were installed\n"
    "  print, print:FILE        a dry run: the hand-off written to standard output, or to FILE\n"
    "\n"
    "Exit status: 0 handed over, 1 the job failed (a control file could not be read),\n"
    "2 no mail client could take the mail.\n"
    "The whole manual: man mailprep (docs/mailprep.1 in the source).\n");

}  // namespace

// The option must be the sole parameter and match exactly, letter case included: "--help" beside
// "to:someone" gives nullopt, and both go on to the job as ordinary parameters.
std::optional<std::string> RequestedInformation(const std::vector<std::string>& parameters) {
  if (parameters.size() != 1) return std::nullopt;
  if (parameters[0] == "--help") return std::string(Translated(kUsage));
  // Joined by the compiler, so MAILPREP_VERSION has to be a string literal.
  if (parameters[0] == "--version") return "mailprep " MAILPREP_VERSION "\n";
  return std::nullopt;
}

// WriteAll gives 0 or an error number. A failure, such as a full disk behind a redirected output,
// is told on standard error and ends the run with 1, so a script does not take missing text for
// success.
int PrintInformation(const std::string& text) {
  int error = WriteAll(STDOUT_FILENO, text);
  if (error == 0) return 0;
  (void)WriteAll(STDERR_FILENO,  // nowhere left to tell
                 DiagnosticLine(Filled(Translated("standard output could not be written: %1"),
                                       {ErrnoText(error)})));
  return 1;
}

}  // namespace mailprep
