#include <cstddef>
#include <cstdint>

#include "base/ascii_case.h"
#include "request/name_comparison.h"

namespace mailprep {

// Only ASCII letters fold: the names of a request are ASCII, and other bytes carry no letter
// case that this platform could agree on.
bool NamesMatch(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

// FNV-1a over the folded bytes: names are short, so a simple hash is also the fastest.
std::size_t NameHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char byte : name) {
    hash ^= static_cast<unsigned char>(FoldAsciiCase(byte));
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash);
}

}  // namespace mailprep
