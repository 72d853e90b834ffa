#pragma once

// Starting a mail client that runs in a terminal (NeoMutt, Mutt): in the desktop's terminal as
// GIO starts a desktop entry with Terminal=true, or, without a display, in the foreground on
// our own terminal.

#include <span>
#include <string>

#include "desktop/desktop_system.h"
#include "desktop/linux/process_launcher.h"

namespace mailprep {

struct GioFunctions;

// Whether our standard input is a terminal the client can run on.
bool StandardInputIsTerminal();

// Runs argv on our terminal with our standard streams and waits until it ends. Ctrl+C and
// Ctrl+\ are meant for the client meanwhile, not for us. kNotStarted, or kFailed when it
// ended with a status other than 0 or by a signal, with `error`.
ForegroundRun RunInForeground(std::span<const std::string> argv,
                              std::span<const std::string> settings, std::string* error);

// Starts argv in the desktop's terminal emulator, found and started by GIO. False, with
// `error`, when no terminal could be started.
bool LaunchInDesktopTerminal(const GioFunctions& gio, std::span<const std::string> argv,
                             std::span<const std::string> settings, std::string* error);

}  // namespace mailprep
