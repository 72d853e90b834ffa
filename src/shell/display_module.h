#pragma once

#include "desktop/linux/display_probe.h"
#include "shell/invocation.h"

namespace mailprep {

// The windowed shell lives in a module of its own so that a run without a display never
// loads Qt. The module's one entry, looked up by this name. The module and the program each have
// their own C++ runtime: it throws nothing, and it only reads (or copies) what it is given, so
// that no string of one runtime is grown or freed by the other:
inline constexpr char kDisplayModuleEntry[] = "mailprep_run_with_display";
using DisplayModuleEntry = int (*)(const Invocation& invocation,
                                   const WindowAccess& access) noexcept;

inline constexpr char kDisplayModuleFile[] = "mailprep-qt.so";

// Set by the window module for the same run started again when Qt could not open the display
// it was given: that run goes without windows, as without a display.
inline constexpr char kWithoutWindowsVariable[] = "MAILPREP_WITHOUT_WINDOWS";

// Whether this run was started again without windows; the mark is removed, so that no mail
// client inherits it.
bool TakeWithoutWindowsMark();

// Loads the windowed shell and runs the program in it, on the display the access was found
// for; gives the exit status. When the module cannot be loaded, says so on standard error and
// gives the status of a failed job.
int RunInDisplayModule(const Invocation& invocation, const WindowAccess& access);

}  // namespace mailprep
