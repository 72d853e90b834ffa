#pragma once

#include "shell/invocation.h"

namespace mailprep {

// The job without any window, for a session that has no display: each box is one line
// "Caption: text" on standard error, answered at once. Gives the exit status.
int RunWithoutDisplay(const Invocation& invocation);

}  // namespace mailprep
