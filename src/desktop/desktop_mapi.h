#pragma once

#include <memory>

#include "desktop/desktop_system.h"
#include "mapi/message_boxes.h"
#include "mapi/simple_mapi.h"

namespace mailprep {

// Simple MAPI served by the desktop's default mailto handler: the logon finds the handler (none
// means no mail system), the send opens the client's compose window with the message and
// returns as soon as the client is launched. Boxes tell the user what could not travel.
// On the system given: the real one (CreateSystemMapi), or a test's fake, which the test shares.
std::unique_ptr<SimpleMapi> CreateDesktopMapi(MessageBoxes& boxes,
                                              std::shared_ptr<DesktopSystem> system);

}  // namespace mailprep
