// On Linux the system's mail client is the desktop's default mailto handler, reached on the
// real desktop.

#include <memory>

#include "desktop/desktop_mapi.h"
#include "desktop/linux/gio_library.h"
#include "desktop/linux/real_desktop_system.h"
#include "mapi/system_mapi.h"

namespace mailprep {

std::unique_ptr<SimpleMapi> CreateSystemMapi(MessageBoxes& boxes, int diagnostics) {
  return CreateDesktopMapi(boxes, std::make_shared<RealDesktopSystem>(SystemGio(), diagnostics));
}

}  // namespace mailprep
