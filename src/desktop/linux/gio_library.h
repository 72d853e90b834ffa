#pragma once

// GIO, opened only when the desktop route asks for it: a run that never reaches the desktop's
// mail client (a dry run, a bad request) starts without GIO and the ten libraries it pulls in.
// The GIO headers are needed to build, not to run.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <mutex>
#include <string>
#include <utility>

namespace mailprep {

inline constexpr char kGioLibraryName[] = "libgio-2.0.so.0";

// The functions of GIO, GObject and GLib that we call, each as its header declares it.
struct GioFunctions {
  decltype(&::g_app_info_get_default_for_uri_scheme) app_info_get_default_for_uri_scheme;
  decltype(&::g_app_info_get_all_for_type) app_info_get_all_for_type;
  decltype(&::g_app_info_get_commandline) app_info_get_commandline;
  decltype(&::g_app_info_get_executable) app_info_get_executable;
  decltype(&::g_app_info_get_id) app_info_get_id;
  decltype(&::g_app_info_get_name) app_info_get_name;
  decltype(&::g_app_info_create_from_commandline) app_info_create_from_commandline;
  decltype(&::g_app_launch_context_new) app_launch_context_new;
  decltype(&::g_app_launch_context_setenv) app_launch_context_setenv;
  decltype(&::g_desktop_app_info_get_type) desktop_app_info_get_type;
  decltype(&::g_desktop_app_info_new) desktop_app_info_new;
  decltype(&::g_desktop_app_info_get_boolean) desktop_app_info_get_boolean;
  decltype(&::g_desktop_app_info_launch_uris_as_manager_with_fds)
      desktop_app_info_launch_uris_as_manager_with_fds;
  decltype(&::g_type_check_instance_is_a) type_check_instance_is_a;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_shell_parse_argv) shell_parse_argv;
  decltype(&::g_shell_quote) shell_quote;
  decltype(&::g_strfreev) strfreev;
  decltype(&::g_list_free_full) list_free_full;
  decltype(&::g_free) free;
  decltype(&::g_clear_error) clear_error;
  decltype(&::g_get_tmp_dir) get_tmp_dir;
  decltype(&::g_find_program_in_path) find_program_in_path;
  decltype(&::g_desktop_app_info_get_string) desktop_app_info_get_string;
  decltype(&::g_bus_get_sync) bus_get_sync;
  decltype(&::g_dbus_connection_call_with_unix_fd_list_sync)
      dbus_connection_call_with_unix_fd_list_sync;
  decltype(&::g_unix_fd_list_new_from_array) unix_fd_list_new_from_array;
  decltype(&::g_variant_new) variant_new;
  decltype(&::g_variant_new_fixed_array) variant_new_fixed_array;
  decltype(&::g_variant_get) variant_get;
  decltype(&::g_variant_lookup) variant_lookup;
  decltype(&::g_variant_unref) variant_unref;

  // The object as a GDesktopAppInfo, or null when it is not one.
  GDesktopAppInfo* AsDesktopAppInfo(gpointer object) const;
};

// Releases a GObject through the library it came from.
class GObjectRelease {
 public:
  explicit GObjectRelease(const GioFunctions& gio) : gio_(&gio) {}
  void operator()(gpointer object) const { gio_->object_unref(object); }

 private:
  const GioFunctions* gio_;
};

// Starts a desktop entry with `uris` and `context` (either may be null), its standard streams
// on /dev/null: the client must not hold ours, or a caller that reads our output until it
// closes would wait until the user quits the mail client. False, with `error`, when it did not
// start.
bool LaunchDesktopEntry(const GioFunctions& gio, GDesktopAppInfo* entry, GList* uris,
                        GAppLaunchContext* context, std::string* error);

// A shared library that should hold GIO, opened on the first call of Functions() and never
// closed (GObject types cannot be unregistered).
class GioLibrary {
 public:
  explicit GioLibrary(std::string name = kGioLibraryName) : name_(std::move(name)) {}
  GioLibrary(const GioLibrary&) = delete;
  GioLibrary& operator=(const GioLibrary&) = delete;

  // Null when the library or one of the functions cannot be loaded; Error() then says why. The
  // first answer stands for the life of the object.
  const GioFunctions* Functions();
  // "cannot load <name>: <what the dynamic loader said>", or empty.
  const std::string& Error() const { return error_; }

 private:
  std::string name_;
  std::once_flag tried_;
  GioFunctions functions_{};
  std::string error_;
};

// The process's GIO, the system's libgio-2.0.so.0.
GioLibrary& SystemGio();

}  // namespace mailprep
