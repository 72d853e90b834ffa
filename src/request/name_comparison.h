#pragma once

#include <string_view>

namespace mailprep {

// The request list does not fail. Where the system compares names (Windows), a comparison the
// system refuses throws, as the standard library does when it runs out of memory.

// How the request list tells names apart: negative, zero or positive as `a` sorts before, with
// or after `b`, zero exactly when the two are equal with letter case ignored the platform's way.
// Each platform builds one implementation.
int CompareNames(std::string_view a, std::string_view b);

// CompareNames as an order for std::map, looking names up without a copy.
struct NameOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareNames(a, b) < 0; }
};

}  // namespace mailprep
