#pragma once

#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

namespace Ui {
class MainWindow;
}

namespace mailprep {

// The program's one window, the object "Form1" of the stored form. It is empty: it only carries
// the run. Its first show runs the job inside the show step, before the window is mapped; its
// close request asks the run loop to end and leaves the window as it is.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The whole job of the run; throws when the job fails.
  using Job = std::function<void()>;
  // Told of an exception that left the show handler; the show step goes on afterwards.
  using ExceptionReport = std::function<void(std::exception_ptr)>;

  MainWindow(Job job, ExceptionReport report);
  ~MainWindow() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The show handler: the job, then the close request (skipped when the job throws).
  void RunJobThenClose();

  std::unique_ptr<Ui::MainWindow> ui_;
  Job job_;
  ExceptionReport report_;
  bool showHandlerHasRun_ = false;
};

}  // namespace mailprep
