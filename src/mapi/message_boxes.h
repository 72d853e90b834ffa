#pragma once

#include <memory>
#include <string_view>

#include "mapi/simple_mapi.h"

namespace mailprep {

// The user interface as the Simple MAPI layer sees it: message boxes, and the application's
// windows disabled around a modal call.

enum class BoxIcon { kError, kWarning };

// Modal message boxes with one OK button, owned by the window whose handle is given.
// Returns when the user has pressed OK.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void ShowMessageBox(ULONG_PTR owner, std::string_view text, std::string_view caption,
                              BoxIcon icon) = 0;
};

// The windows disabled for a modal call. Going, it enables again each of them that still
// exists: also when the call throws.
class DisabledWindows {
 public:
  virtual ~DisabledWindows() = default;
};

class ApplicationWindows {
 public:
  virtual ~ApplicationWindows() = default;
  // Disables every visible, enabled top-level window of the application while the result lives.
  [[nodiscard]] virtual std::unique_ptr<DisabledWindows> DisableAll() = 0;
};

}  // namespace mailprep
