#pragma once

#include <string_view>

namespace mailprep {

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
