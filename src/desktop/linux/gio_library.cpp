/*
 * Loads GIO at run time and starts desktop entries through the function table it fills. The first
 * Functions() call opens the library, looks up the listed symbols and keeps either the table or an
 * error text; later calls return that same outcome. The other functions here take the table as
 * given, so a successful Functions() has to come first.
 */
#include "desktop/linux/gio_library.h"

#include <dlfcn.h>
#include <fcntl.h>

#include "base/system_call_posix.h"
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
  bool all = true;
// `&&` stops the lookups at the first missing symbol, so that dlerror() still describes that one.
// `free` is looked up as "g_free".
#define MAILPREP_GIO_RESOLVE(name) all = all && Resolve(library, "g_" #name, functions.name);
  MAILPREP_GIO_FUNCTIONS(MAILPREP_GIO_RESOLVE)
#undef MAILPREP_GIO_RESOLVE
  return all;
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
    // Read before dlclose(), which could replace the pending message.
    const char* reason = ::dlerror();
    error_ = Filled(Translated("cannot load %1: %2"),
                    {name_, reason != nullptr ? reason : Translated("unknown error")});
    if (library != nullptr) (void)::dlclose(library);
  });
  // An empty error_ is what marks success; the table lives as long as this object.
  return error_.empty() ? &functions_ : nullptr;
}

GioLibrary& SystemGio() {
  static GioLibrary gio;
  return gio;
}

std::string TakeErrorText(const GioFunctions& gio, GError** failure, std::string_view otherwise) {
  // Copied first, since clear_error frees the message.
  std::string text(*failure != nullptr ? std::string_view((*failure)->message) : otherwise);
  gio.clear_error(failure);
  return text;
}

bool LaunchDesktopEntry(const GioFunctions& gio, GDesktopAppInfo* entry, GList* uris,
                        GAppLaunchContext* context, std::string* error) {
  // Opened for both directions, as one descriptor serves as input, output and error stream.
  const OwnedDescriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
  GError* failure = nullptr;
  if (gio.desktop_app_info_launch_uris_as_manager_with_fds(
          entry, uris, context, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
          nothing.Get(), nothing.Get(), nothing.Get(), &failure)) {
    return true;
  }
  *error = TakeErrorText(gio, &failure, Translated("unknown error"));
  return false;
}

}  // namespace mailprep
