#include "shell/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QShowEvent>

#include "ui_main_window.h"

namespace mailprep {

namespace {

constexpr int kFontPixelHeight = 11;

// The close request ends the run only when the run loop takes it, as a queued message.
// QCoreApplication::quit() would do nothing here: the handler runs before the loop starts.
void PostQuit() {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace

MainWindow::MainWindow(Job job, ExceptionReport report)
    : ui_(std::make_unique<Ui::MainWindow>()), job_(std::move(job)), report_(std::move(report)) {
  ui_->setupUi(this);
  // Designer stores font sizes in points only; the form's font is 11 pixels high, and a
  // desktop without Tahoma gets its own sans.
  QFont formFont = font();
  formFont.setPixelSize(kFontPixelHeight);
  formFont.setStyleHint(QFont::SansSerif);
  setFont(formFont);
  setBackgroundRole(QPalette::Button);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
}

MainWindow::~MainWindow() = default;

void MainWindow::RunJobThenClose() {
  job_();
  close();
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt maps the window only after this event returns. Later shows (restore, show again) must
  // not repeat the job.
  if (showHandlerHasRun_) return;
  showHandlerHasRun_ = true;
  try {
    RunJobThenClose();
  } catch (...) {
    // Nothing may unwind through Qt's own frames.
    report_(std::current_exception());
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  PostQuit();
}

}  // namespace mailprep
