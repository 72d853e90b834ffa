#pragma once

#include <string_view>

#include "mapi/simple_mapi.h"

namespace mailprep {

enum class BoxIcon { kError, kWarning };

// Modal message boxes with one OK button, owned by the window whose handle is given.
// Returns when the user has pressed OK.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void ShowMessageBox(ULONG_PTR owner, std::string_view text, std::string_view caption,
                              BoxIcon icon) = 0;
};

}  // namespace mailprep
