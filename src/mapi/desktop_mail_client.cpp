#include "mapi/desktop_mail_client.h"

#include "mapi/simple_mapi_layer.h"

namespace mailprep {

// Until the desktop routes exist the desktop acts as a missing mail system.
std::unique_ptr<SimpleMapi> CreateDesktopMapi(MessageBoxes&) { return CreateAbsentMapi(); }

}  // namespace mailprep
