#include "desktop/linux/gio_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "language/translation.h"

namespace mailprep {
namespace {

// Each function is looked up in the library and in the libraries it depends on.
template <typename Function>
bool Resolve(void* library, const char* symbol, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, symbol));
  return function != nullptr;
}

bool ResolveAll(void* library, GioFunctions& functions) {
#define MAILPREP_GIO_RESOLVE(name) Resolve(library, "g_" #name, functions.name)
  return MAILPREP_GIO_RESOLVE(app_info_get_default_for_uri_scheme) &&
         MAILPREP_GIO_RESOLVE(app_info_get_all_for_type) &&
         MAILPREP_GIO_RESOLVE(app_info_get_commandline) &&
         MAILPREP_GIO_RESOLVE(app_info_get_executable) && MAILPREP_GIO_RESOLVE(app_info_get_id) &&
         MAILPREP_GIO_RESOLVE(app_info_get_name) &&
         MAILPREP_GIO_RESOLVE(app_info_create_from_commandline) &&
         MAILPREP_GIO_RESOLVE(app_launch_context_new) &&
         MAILPREP_GIO_RESOLVE(app_launch_context_setenv) &&
         MAILPREP_GIO_RESOLVE(desktop_app_info_get_type) &&
         MAILPREP_GIO_RESOLVE(desktop_app_info_new) &&
         MAILPREP_GIO_RESOLVE(desktop_app_info_get_boolean) &&
         MAILPREP_GIO_RESOLVE(desktop_app_info_launch_uris_as_manager_with_fds) &&
         MAILPREP_GIO_RESOLVE(type_check_instance_is_a) && MAILPREP_GIO_RESOLVE(object_unref) &&
         MAILPREP_GIO_RESOLVE(shell_parse_argv) && MAILPREP_GIO_RESOLVE(shell_quote) &&
         MAILPREP_GIO_RESOLVE(strfreev) && MAILPREP_GIO_RESOLVE(list_free_full) &&
         MAILPREP_GIO_RESOLVE(free) && MAILPREP_GIO_RESOLVE(clear_error) &&
         MAILPREP_GIO_RESOLVE(get_tmp_dir) && MAILPREP_GIO_RESOLVE(find_program_in_path) &&
         MAILPREP_GIO_RESOLVE(desktop_app_info_get_string) && MAILPREP_GIO_RESOLVE(bus_get_sync) &&
         MAILPREP_GIO_RESOLVE(dbus_connection_call_with_unix_fd_list_sync) &&
         MAILPREP_GIO_RESOLVE(unix_fd_list_new_from_array) && MAILPREP_GIO_RESOLVE(variant_new) &&
         MAILPREP_GIO_RESOLVE(variant_new_fixed_array) && MAILPREP_GIO_RESOLVE(variant_get) &&
         MAILPREP_GIO_RESOLVE(variant_lookup) && MAILPREP_GIO_RESOLVE(variant_unref);
#undef MAILPREP_GIO_RESOLVE
}

}  // namespace

GDesktopAppInfo* GioFunctions::AsDesktopAppInfo(gpointer object) const {
  auto* instance = static_cast<GTypeInstance*>(object);
  if (!type_check_instance_is_a(instance, desktop_app_info_get_type())) return nullptr;
  return reinterpret_cast<GDesktopAppInfo*>(instance);
}

const GioFunctions* GioLibrary::Functions() {
  std::call_once(tried_, [this] {
    void* library = ::dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr && ResolveAll(library, functions_)) return;
    const char* reason = ::dlerror();
    error_ = Filled(Translated("cannot load %1: %2"),
                    {name_, reason != nullptr ? reason : Translated("unknown error")});
    if (library != nullptr) (void)::dlclose(library);
  });
  return error_.empty() ? &functions_ : nullptr;
}

GioLibrary& SystemGio() {
  static GioLibrary gio;
  return gio;
}

bool LaunchDesktopEntry(const GioFunctions& gio, GDesktopAppInfo* entry, GList* uris,
                        GAppLaunchContext* context, std::string* error) {
  int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  GError* failure = nullptr;
  gboolean launched = gio.desktop_app_info_launch_uris_as_manager_with_fds(
      entry, uris, context, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, nothing,
      nothing, nothing, &failure);
  if (nothing >= 0) ::close(nothing);
  if (launched) return true;
  *error = failure != nullptr ? failure->message : Translated("unknown error");
  gio.clear_error(&failure);
  return false;
}

}  // namespace mailprep
