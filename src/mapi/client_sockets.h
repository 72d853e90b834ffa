#pragma once

#include "mapi/compose_routes.h"

namespace mailprep {

struct GioFunctions;

// Whether a Sylpheed answers on its socket ($TMPDIR or /tmp, "sylpheed-<uid>"), where a
// running one takes requests from a new one. Sylpheed closes a connection that sends nothing.
// (Claws Mail is never asked: it acts on whatever its buffer last held.)
RunningInstance SylpheedInstance(const GioFunctions& gio);

}  // namespace mailprep
