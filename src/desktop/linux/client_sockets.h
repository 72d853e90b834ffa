#pragma once

#include <string_view>

#include "desktop/mail_client.h"

namespace mailprep {

struct GioFunctions;

// Whether a client answers on its socket ($TMPDIR or /tmp, "<socketStem>-<uid>"), where a
// running one takes requests from a new one.
RunningInstance ClientInstance(const GioFunctions& gio, std::string_view socketStem);

}  // namespace mailprep
