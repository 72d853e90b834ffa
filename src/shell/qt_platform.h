#pragma once

#include <QTranslator>
#include <memory>
#include <string>
#include <string_view>

#include "mail/send_mail_request.h"
#include "mapi/message_boxes.h"

namespace mailprep {

// Boxes as QMessageBox: the icon asked for, one OK button, modal to the whole application.
// The owner is the widget with the given window handle; a handle of no widget of ours (0,
// say) gives a box without owner. Texts are shown as plain text, never as markup.
class QtMessageBoxes : public MessageBoxes {
 public:
  void ShowMessageBox(ULONG_PTR owner, std::string_view text, std::string_view caption,
                      BoxIcon icon) override;
};

// The application's top-level widgets that are visible and enabled are disabled around the
// mail client's compose call; those that still exist afterwards are enabled again.
class QtApplicationWindows : public ApplicationWindows {
 public:
  std::unique_ptr<DisabledWindows> DisableAll() override;
};

// Qt's own words (the boxes' buttons) in `language` ("fr"), from Qt's translations where the
// system has them; `translator` must outlive the application's windows. False when there are none.
bool InstallQtTranslation(QTranslator& translator, const std::string& language);

}  // namespace mailprep
