#include "shell/console_shell.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "mapi/simple_mapi_layer.h"
#include "shell/exception_report.h"
#include "shell/mail_job.h"

namespace mailprep {
namespace {

constexpr UiHandle kNoWindow = 0;

void WriteLine(std::string_view caption, std::string_view text) {
  const std::string line = ConsoleBoxLine(caption, text);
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
};

ExitStatus RunJob(const Invocation& invocation) {
  ConsoleBoxes boxes;
  NoWindows windows;
  std::unique_ptr<SimpleMapi> mapi =
      CreateSimpleMapi(std::getenv(kMailClientVariable), boxes, STDERR_FILENO);
  PosixControlFileOpener opener(invocation.standardInput);
  try {
    return ExitStatusForSend(
        RunMailJob(invocation.parameters, opener, kNoWindow, MailPlatform{*mapi, windows, boxes}));
  } catch (...) {
    if (std::optional<std::string> text = ExceptionBoxTextFor(std::current_exception())) {
      WriteLine(invocation.title, *text);
    }
    return ExitStatus::kJobFailed;
  }
}

}  // namespace

namespace {

// Each line break (CR LF, CR or LF) as one blank.
void AppendAsOneLine(std::string& line, std::string_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\r' || text[index] == '\n') {
      if (text.substr(index, 2) == "\r\n") ++index;
      line += ' ';
    } else {
      line += text[index];
    }
  }
}

}  // namespace

std::string ConsoleBoxLine(std::string_view caption, std::string_view text) {
  std::string line;
  line.reserve(caption.size() + text.size() + 3);
  AppendAsOneLine(line, caption);
  line += ": ";
  AppendAsOneLine(line, text);
  line += '\n';
  return line;
}

int RunWithoutDisplay(const Invocation& invocation) {
  try {
    return static_cast<int>(RunJob(invocation));
  } catch (...) {
    WriteLine(
        kLastChanceCaption,
        OneLine(LastChanceText(DescribeFailure(std::current_exception(), invocation.programPath))));
    return static_cast<int>(ExitStatus::kJobFailed);
  }
}

}  // namespace mailprep
