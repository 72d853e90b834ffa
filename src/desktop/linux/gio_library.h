#pragma once

// GIO, opened only when the desktop route asks for it: a run that never reaches the desktop's
// mail client (a dry run, a bad request) starts without GIO and the ten libraries it pulls in.
// The GIO headers are needed to build, not to run.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace mailprep {

inline constexpr char kGioLibraryName[] = "libgio-2.0.so.0";

// The functions of GIO, GObject and GLib that we call, without their "g_": one list, so that a
// function is declared and looked up together or not at all.
#define MAILPREP_GIO_FUNCTIONS(X)                     \
  X(app_info_get_default_for_uri_scheme)              \
  X(app_info_get_all_for_type)                        \
  X(app_info_get_commandline)                         \
  X(app_info_get_executable)                          \
  X(app_info_get_id)                                  \
  X(app_info_get_name)                                \
  X(app_info_create_from_commandline)                 \
  X(app_launch_context_new)                           \
  X(app_launch_context_setenv)                        \
  X(desktop_app_info_get_type)                        \
  X(desktop_app_info_new)                             \
  X(desktop_app_info_get_boolean)                     \
  X(desktop_app_info_launch_uris_as_manager_with_fds) \
  X(type_check_instance_is_a)                         \
  X(object_unref)                                     \
  X(shell_parse_argv)                                 \
  X(shell_quote)                                      \
  X(strfreev)                                         \
  X(list_free_full)                                   \
  X(free)                                             \
  X(clear_error)                                      \
  X(get_tmp_dir)                                      \
  X(find_program_in_path)                             \
  X(desktop_app_info_get_string)                      \
  X(bus_get_sync)                                     \
  X(dbus_connection_call_with_unix_fd_list_sync)      \
  X(unix_fd_list_new_from_array)                      \
  X(variant_new)                                      \
  X(variant_new_fixed_array)                          \
  X(variant_get)                                      \
  X(variant_lookup)                                   \
  X(variant_unref)

// Each as its header declares it.
struct GioFunctions {
#define MAILPREP_GIO_MEMBER(name) decltype(&::g_##name) name;
  MAILPREP_GIO_FUNCTIONS(MAILPREP_GIO_MEMBER)
#undef MAILPREP_GIO_MEMBER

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

// The message of `*failure`, or `otherwise` when there is none; frees it and sets it to null.
std::string TakeErrorText(const GioFunctions& gio, GError** failure, std::string_view otherwise);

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
