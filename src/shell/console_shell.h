#pragma once

#include <string>
#include <string_view>

#include "shell/invocation.h"

namespace mailprep {

// The job without any window, for a session that has no display: each box is one line
// "Caption: text" on standard error, answered at once. Gives the exit status.
int RunWithoutDisplay(const Invocation& invocation);

// A box as it is written there: "Caption: text" and a line feed.
std::string ConsoleBoxLine(std::string_view caption, std::string_view text);

}  // namespace mailprep
