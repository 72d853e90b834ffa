#pragma once

#include <string_view>

namespace mailprep {

// The order that the request list indexes its names by: a strict weak order in which two names
// are equivalent exactly when they match, letter case ignored the platform's way. Each platform
// builds one implementation of it.
bool NameLess(std::string_view a, std::string_view b);

}  // namespace mailprep
