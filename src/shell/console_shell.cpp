#include "shell/console_shell.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "intake/mail_job.h"
#include "mapi/simple_mapi_layer.h"
#include "shell/application_title.h"

namespace mailprep {
namespace {

constexpr UiHandle kNoWindow = 0;

void WriteLine(std::string_view caption, std::string_view text) {
  std::string line;
  line.append(caption).append(": ").append(text).append("\n");
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

class ConsoleBoxes : public MessageBoxes {
 public:
  void ShowMessageBox(ULONG_PTR, std::string_view text, std::string_view caption,
                      BoxIcon) override {
    WriteLine(caption, text);
  }
};

class NoWindows : public ApplicationWindows {
 public:
  std::unique_ptr<DisabledWindows> DisableAll() override {
    return std::make_unique<DisabledWindows>();
  }
  void EnableAgain(std::unique_ptr<DisabledWindows>) override {}
};

}  // namespace

int RunWithoutDisplay(const std::string& title, std::span<const std::string> parameters,
                      StandardInput standardInput) {
  ConsoleBoxes boxes;
  NoWindows windows;
  std::unique_ptr<SimpleMapi> mapi =
      CreateSimpleMapi(std::getenv(kMailClientVariable), boxes, STDERR_FILENO);
  PosixControlFileOpener opener(standardInput);
  try {
    std::optional<ULONG> sendCode =
        RunMailJob(parameters, opener, kNoWindow, MailPlatform{*mapi, windows, boxes});
    return static_cast<int>(ExitStatusForSend(sendCode));
  } catch (const std::exception& failure) {
    WriteLine(title, ExceptionBoxText(failure.what()));
    return static_cast<int>(ExitStatus::kJobFailed);
  }
}

}  // namespace mailprep
