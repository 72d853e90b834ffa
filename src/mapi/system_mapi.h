#pragma once

#include <memory>

#include "mapi/message_boxes.h"
#include "mapi/simple_mapi.h"

namespace mailprep {

// The platform's own mail system, built by the platform's file: on Windows the Simple MAPI of
// MAPI32.DLL, on Linux the desktop's default mailto handler. What it cannot say in a box (the
// Windows client of the other bitness, a missing GIO) goes to `diagnostics`.
std::unique_ptr<SimpleMapi> CreateSystemMapi(MessageBoxes& boxes, int diagnostics);

}  // namespace mailprep
