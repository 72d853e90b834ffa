#pragma once

#include <memory>

#include "mapi/message_boxes.h"
#include "mapi/simple_mapi.h"

namespace mailprep {

// The platform's own mail system, built by the platform's file: on Windows the Simple MAPI of
// MAPI32.DLL, on Linux the desktop's default mailto handler.
std::unique_ptr<SimpleMapi> CreateSystemMapi(MessageBoxes& boxes);

}  // namespace mailprep
