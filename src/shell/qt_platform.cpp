/*
 * Puts the program's message boxes, its temporary window locking and the loading of Qt's
 * translations on top of Qt. DisableAll hands its caller an object that remembers which widgets it
 * disabled, and destroying that object enables them again, so the lock lasts as long as the caller
 * keeps it.
 */
#include "shell/qt_platform.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace mailprep {
namespace {

QString FromProgramText(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon QtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kError:
      return QMessageBox::Critical;
    case BoxIcon::kWarning:
      return QMessageBox::Warning;
  }
  // Reached only by a value outside the enumeration, which is then shown as an error.
  return QMessageBox::Critical;
}

class QtDisabledWindows : public DisabledWindows {
 public:
  ~QtDisabledWindows() override {
    for (const QPointer<QWidget>& widget : widgets) {
      // QPointer turns null when its widget is deleted, so a widget that went away meanwhile is
      // skipped.
      if (widget) widget->setEnabled(true);
    }
  }

  std::vector<QPointer<QWidget>> widgets;
};

}  // namespace

void QtMessageBoxes::ShowMessageBox(ULONG_PTR owner, std::string_view text,
                                    std::string_view caption, BoxIcon icon) {
  QWidget* ownerWidget = owner == 0 ? nullptr : QWidget::find(static_cast<WId>(owner));
  QMessageBox box(QtIcon(icon), FromProgramText(caption), FromProgramText(text), QMessageBox::Ok,
                  ownerWidget);
  // By default Qt guesses the format and would render text that looks like HTML.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  (void)box.exec();
}

bool InstallQtTranslation(QTranslator& translator, const std::string& language) {
  if (language.empty()) return false;
  if (!translator.load(QString::fromStdString("qtbase_" + language),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  return QCoreApplication::installTranslator(&translator);
}

std::unique_ptr<DisabledWindows> QtApplicationWindows::DisableAll() {
  auto disabled = std::make_unique<QtDisabledWindows>();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // A widget that was already disabled is not recorded, so the destructor does not enable it.
    if (!widget->isVisible() || !widget->isEnabled()) continue;
    widget->setEnabled(false);
    disabled->widgets.emplace_back(widget);
  }
  return disabled;
}

}  // namespace mailprep
