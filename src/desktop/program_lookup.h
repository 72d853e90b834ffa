#pragma once

// The launch's own check, made before anything starts: whether the client's program would be
// executed, asked of the system through the desktop seam.

#include <string>

#include "desktop/desktop_system.h"

namespace mailprep {

// Whether `program` can be executed, found as execvp finds it, with the interpreter a script
// names; false, with what its launch would fail with. A program that starts and then fails (a
// missing library, "#!/usr/bin/env" and a missing command) is not seen here.
bool CheckProgram(DesktopSystem& system, const std::string& program, std::string* error);

}  // namespace mailprep
