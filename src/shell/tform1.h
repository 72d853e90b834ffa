#pragma once

#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

namespace Ui {
class TForm1;
}

namespace mailprep {

// The program's one window. It is empty: it only carries the run. Its first show runs
// Button2Click inside the show step, before the window is mapped; its close request asks the
// run loop to end and leaves the window as it is.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // The whole job of the run; throws when the job fails.
  using Job = std::function<void()>;
  // Told of an exception that left the show handler; the show step goes on afterwards.
  using ExceptionReport = std::function<void(std::exception_ptr)>;

  TForm1(Job job, ExceptionReport report);
  ~TForm1() override;

  // The show handler: the job, then the close request (skipped when the job throws).
  void Button2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<Ui::TForm1> ui_;
  Job job_;
  ExceptionReport report_;
  bool showHandlerHasRun_ = false;
};

// The one main window, set by the start-up while it exists.
extern TForm1* Form1;

}  // namespace mailprep
