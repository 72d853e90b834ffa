#pragma once

#include <string>
#include <string_view>

namespace mailprep {

// Each line break (CR LF, lone CR or lone LF) as one blank: text fit for a single line.
std::string LineBreaksAsBlanks(std::string_view text);

}  // namespace mailprep
