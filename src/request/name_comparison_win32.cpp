#include <windows.h>

#include <climits>
#include <stdexcept>

#include "request/name_comparison.h"

namespace mailprep {
namespace {

int Length(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("name too long");
  return static_cast<int>(text.size());
}

}  // namespace

// The system's locale-aware comparison of 8-bit text, case ignored, as Windows programs match
// names; explicit lengths, so a NUL inside a name is compared rather than ending it.
bool NameLess(std::string_view a, std::string_view b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), Length(a), b.data(),
                        Length(b)) == CSTR_LESS_THAN;
}

}  // namespace mailprep
