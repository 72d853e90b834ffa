/*
 * Fills a request list from the parameters, hands it off and maps the send's code to an exit
 * status.
 */
#include "shell/mail_job.h"

#include "intake/request_intake.h"

namespace mailprep {

std::optional<ULONG> RunMailJob(std::span<const std::string> parameters, ControlFileOpener& opener,
                                UiHandle uiHandle, const MailPlatform& platform) {
  RequestList list;
  if (parameters.empty()) return std::nullopt;
  // An exception here leaves before the send, so a half-read request is never handed off.
  ReadRequest(parameters, list, opener);
  return SendMailRequest(uiHandle, list, platform);
}

ExitStatus ExitStatusForSend(std::optional<ULONG> sendCode) {
  // No code means there were no parameters, which counts as success; it is tested before the code
  // is read.
  if (!sendCode || *sendCode == SUCCESS_SUCCESS || *sendCode == MAPI_E_USER_ABORT) {
    return ExitStatus::kSuccess;
  }
  return ExitStatus::kNotHandedOff;
}

}  // namespace mailprep
