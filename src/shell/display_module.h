#pragma once

#include "shell/invocation.h"

namespace mailprep {

enum class Display { kPresent, kAbsent };

// Whether this session has a display to open windows on: DISPLAY or WAYLAND_DISPLAY set and
// not empty. Qt must not be started without one: it would abort.
Display SessionDisplay();

// The windowed shell lives in a module of its own so that a run without a display never
// loads Qt. The module's one entry, looked up by this name:
inline constexpr char kDisplayModuleEntry[] = "mailprep_run_with_display";
using DisplayModuleEntry = int (*)(const Invocation& invocation);

inline constexpr char kDisplayModuleFile[] = "mailprep-qt.so";

// Loads the windowed shell and runs the program in it; gives the exit status. When the module
// cannot be loaded, says so on standard error and gives the status of a failed job.
int RunInDisplayModule(const Invocation& invocation);

}  // namespace mailprep
