#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mailprep {

// What `mailprep --help` (the usage) or `mailprep --version` prints, when that is the one and
// only parameter; none otherwise, and the parameters are a mail job as ever.
std::optional<std::string> RequestedInformation(const std::vector<std::string>& parameters);

// The text on standard output: 0 once written, 1 (and why, on standard error) when it could
// not be.
int PrintInformation(const std::string& text);

}  // namespace mailprep
