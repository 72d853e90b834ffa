#include <windows.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "request/name_comparison.h"

namespace mailprep {
namespace {

constexpr DWORD kFlags = NORM_IGNORECASE;

int Length(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("name too long");
  return static_cast<int>(text.size());
}

}  // namespace

// The system's locale-aware comparison of 8-bit text, case ignored, as Windows programs match
// names; explicit lengths, so a NUL inside a name is compared rather than ending it.
bool NamesMatch(std::string_view a, std::string_view b) {
  return CompareStringA(LOCALE_USER_DEFAULT, kFlags, a.data(), Length(a), b.data(), Length(b)) ==
         CSTR_EQUAL;
}

// Hashes the name's sort key: the system promises that sort keys made with the same flags
// compare as the names themselves do, so matching names have equal keys.
std::size_t NameHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  if (name.empty()) return static_cast<std::size_t>(hash);
  const int size = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | kFlags, name.data(),
                                Length(name), nullptr, 0);
  if (size <= 0) return 0;
  std::string key(static_cast<std::size_t>(size), '\0');
  (void)LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | kFlags, name.data(), Length(name),
                     key.data(), size);
  for (char byte : key) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash);
}

}  // namespace mailprep
