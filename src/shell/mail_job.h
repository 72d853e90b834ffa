#pragma once

#include <optional>
#include <span>
#include <string>

#include "intake/control_file.h"
#include "mail/send_mail_request.h"

namespace mailprep {

// The whole job of one run: a fresh request list filled from the parameters and the control
// files they name, handed off once when there is at least one parameter, then released.
// Gives the send's code, or nothing when there were no parameters. Throws InOutError before
// anything is handed off when a control file cannot be read.
std::optional<ULONG> RunMailJob(std::span<const std::string> parameters, ControlFileOpener& opener,
                                UiHandle uiHandle, const MailPlatform& platform);

enum class ExitStatus : int {
  kSuccess = 0,       // handed to the mail client, or nothing to hand off
  kJobFailed = 1,     // an exception left the job
  kNotHandedOff = 2,  // no mail session, or the client could not take the request
};

// A user who discards the mail in the compose window has still had it handed over.
ExitStatus ExitStatusForSend(std::optional<ULONG> sendCode);

}  // namespace mailprep
