#pragma once

#include <memory>

#include "desktop/desktop_system.h"

namespace mailprep {

// A system the test owns and looks at afterwards, given to a provider that shares its systems:
// nothing is freed when the provider lets go of it.
inline std::shared_ptr<DesktopSystem> Borrowed(DesktopSystem& system) {
  return std::shared_ptr<DesktopSystem>(std::shared_ptr<void>(), &system);
}

}  // namespace mailprep
