#pragma once

#include <string_view>

namespace mailprep {

// Orders request-list names with letter case ignored, by the platform's own comparison; two
// names match when neither sorts before the other.
bool NameLess(std::string_view a, std::string_view b);

}  // namespace mailprep
