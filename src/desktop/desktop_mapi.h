#pragma once

#include <memory>

#include "desktop/desktop_system.h"
#include "mapi/message_boxes.h"
#include "mapi/simple_mapi.h"

namespace mailprep {

// Simple MAPI served by the desktop's default mailto handler: the logon finds the handler (none
// means no mail system), the send opens the client's compose window with the message and
// returns as soon as the client is launched. Boxes tell the user what could not travel.
// CreateSystemMapi (mapi/system_mapi.h) gives it on the real system; this one on the given
// system, which must outlive the provider.
std::unique_ptr<SimpleMapi> CreateDesktopMapi(MessageBoxes& boxes, DesktopSystem& system);

}  // namespace mailprep
