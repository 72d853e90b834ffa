#pragma once

#include <cstddef>
#include <string_view>

namespace mailprep {

// How the request list tells names apart: two names match when they are equal with letter case
// ignored the platform's way. Each platform builds one implementation of both.
bool NamesMatch(std::string_view a, std::string_view b);

// A hash of a name under which matching names always agree.
std::size_t NameHash(std::string_view name);

}  // namespace mailprep
