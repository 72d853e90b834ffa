#include "shell/windowed_shell_posix.h"

#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "language/translation.h"
#include "mapi/mail_provider.h"
#include "shell/display_module.h"
#include "shell/exception_report.h"
#include "shell/main_window.h"
#include "shell/qt_platform.h"

namespace mailprep {
namespace {

void ReportException(std::exception_ptr failure, const std::string& title,
                     QWidget& applicationWindow, MessageBoxes& boxes) {
  std::optional<std::string> text = ExceptionBoxTextFor(failure);
  if (!text) return;
  // A grab left behind by the failed handler would keep the box from taking the mouse.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  QWidget* owner = QApplication::activeWindow();
  if (owner == nullptr) owner = &applicationWindow;
  boxes.ShowMessageBox(owner->winId(), *text, title, BoxIcon::kError);
}

// Qt ends the process (qFatal) when its platform cannot open the display it was given: a
// display that answered our probe may still refuse Qt, or the compositor may not speak to Qt's
// plugin. While the application starts, such an end becomes the same run started again without
// windows, and Qt's complaints on the way are not shown; once it has started, they are.
class QtStart {
 public:
  explicit QtStart(const Invocation& invocation) {
    arguments_.push_back(invocation.programPath);
    arguments_.insert(arguments_.end(), invocation.parameters.begin(), invocation.parameters.end());
    for (std::string& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    starting_ = this;
    previous_ = qInstallMessageHandler(Collect);
  }
  ~QtStart() { Started(); }
  QtStart(const QtStart&) = delete;
  QtStart& operator=(const QtStart&) = delete;

  void Started() {
    if (starting_ != this) return;
    starting_ = nullptr;
    (void)qInstallMessageHandler(previous_);
    for (const Message& message : messages_) {
      qt_message_output(message.type, QMessageLogContext(), message.text);
    }
    messages_.clear();
  }

 private:
  struct Message {
    QtMsgType type;
    QString text;
  };

  static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    QtStart* start = starting_;
    if (start == nullptr) return;
    if (type != QtFatalMsg) {
      start->messages_.push_back({type, text});
      return;
    }
    ::setenv(kWithoutWindowsVariable, "1", 1);
    ::execv("/proc/self/exe", start->argv_.data());
    // Not started again: Qt ends the process, as it would have, and says why.
    ::unsetenv(kWithoutWindowsVariable);
    start->Started();
    qt_message_output(type, context, text);
  }

  static inline QtStart* starting_ = nullptr;
  QtMessageHandler previous_ = nullptr;
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
  std::vector<Message> messages_;
};

}  // namespace

ExitStatus RunWindowed(const WindowedRun& run) {
  // Only the close request ends the run; a box closing while the main window is still
  // hidden must not.
  QApplication::setQuitOnLastWindowClosed(false);

  QWidget applicationWindow;
  const std::string& title = run.invocation.title;
  applicationWindow.setWindowTitle(
      QString::fromLocal8Bit(title.data(), static_cast<qsizetype>(title.size())));
  const UiHandle uiHandle = applicationWindow.winId();

  QtApplicationWindows windows;
  const MailPlatform platform{run.mapi, windows, run.boxes};
  ExitStatus status = ExitStatus::kSuccess;
  MainWindow mainWindow(
      [&] {
        status = ExitStatusForSend(
            RunMailJob(run.invocation.parameters, run.opener, uiHandle, platform));
      },
      [&](std::exception_ptr failure) {
        status = ExitStatus::kJobFailed;
        ReportException(failure, title, applicationWindow, run.boxes);
      });

  mainWindow.show();
  (void)QApplication::exec();
  return status;
}

ExitStatus ReportLastChance(std::exception_ptr failure, std::string_view programPath,
                            MessageBoxes& boxes) {
  constexpr ULONG_PTR kNoOwner = 0;
  boxes.ShowMessageBox(kNoOwner, LastChanceText(DescribeFailure(failure, programPath)),
                       kLastChanceCaption, BoxIcon::kError);
  return ExitStatus::kJobFailed;
}

int RunWithDisplay(const Invocation& invocation, const std::string& qtPlatform) {
  // Qt sees the program's name and the platform only: options of its own such as -style,
  // -title or -display, and their values, are parameters of ours. The platform overrides Qt's
  // guess, which may name a display that does not answer.
  std::string qtProgramName(invocation.programPath);
  std::string platformOption = "-platform";
  std::string platform = qtPlatform;
  char* qtArguments[] = {qtProgramName.data(), platformOption.data(), platform.data(), nullptr};
  int qtArgumentCount = platform.empty() ? 1 : 3;
  if (platform.empty()) qtArguments[1] = nullptr;
  QtStart start(invocation);
  QApplication application(qtArgumentCount, qtArguments);
  start.Started();
  // The buttons speak the language the texts speak, English included.
  QTranslator qtTexts;
  (void)InstallQtTranslation(qtTexts, ChosenLanguage());

  QtMessageBoxes boxes;
  try {
    std::unique_ptr<SimpleMapi> mapi =
        CreateSimpleMapi(std::getenv(kMailClientVariable), boxes, STDERR_FILENO);
    PosixControlFileOpener opener(invocation.standardInput);
    return static_cast<int>(RunWindowed({invocation, opener, *mapi, boxes}));
  } catch (...) {
    return static_cast<int>(
        ReportLastChance(std::current_exception(), invocation.programPath, boxes));
  }
}

}  // namespace mailprep
