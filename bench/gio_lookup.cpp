// The floor of the desktop route's logon: load GIO and look up the default mailto handler,
// nothing else.

#include <gio/gio.h>

int main() {
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("mailto");
  if (handler == nullptr) return 1;
  g_object_unref(handler);
  return 0;
}
