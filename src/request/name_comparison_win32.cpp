#include <windows.h>

#include <climits>
#include <stdexcept>
#include <system_error>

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
int CompareNames(std::string_view a, std::string_view b) {
  const int result = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), Length(a),
                                    b.data(), Length(b));
  // A failed comparison has no order to give; an index ordered by a guess would lose entries.
  if (result == 0) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "CompareStringA");
  }
  return result - CSTR_EQUAL;
}

}  // namespace mailprep
