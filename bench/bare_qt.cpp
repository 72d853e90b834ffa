// The floor for a Qt 6 Widgets program: open one window, close it, end.

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(286, 169);
  window.show();
  QTimer::singleShot(0, &window, [&window] { window.close(); });
  return QApplication::exec();
}
