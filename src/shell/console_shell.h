#pragma once

#include <span>
#include <string>
#include <string_view>

#include "intake/posix_control_files.h"

namespace mailprep {

// The job without any window, for a session that has no display: each box is one line
// "Caption: text" on standard error, answered at once. Gives the exit status.
int RunWithoutDisplay(std::string_view programPath, const std::string& title,
                      std::span<const std::string> parameters, StandardInput standardInput);

}  // namespace mailprep
