/*
 * Reads and changes one ordered map whose order is CompareNames, so lookup, insertion and removal
 * agree on which spellings are the same name.
 */
#include "request/request_list.h"

#include <charconv>
#include <cstddef>

namespace mailprep {

std::string_view RequestList::BorrowValue(std::string_view name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? std::string_view("") : std::string_view(found->second);
}

void RequestList::WriteValue(std::string_view name, std::string_view value) {
  // An empty value never creates an entry; it removes the one there, if any.
  if (!value.empty()) {
    ValueToExtend(name).assign(value);
  } else if (const auto found = values_.find(name); found != values_.end()) {
    values_.erase(found);
  }
}

std::string& RequestList::ValueToExtend(std::string_view name) {
  auto place = values_.lower_bound(name);
  // The place found is the first key not before `name`; if `name` does not sort before it either,
  // the two are equal and the entry keeps its first spelling.
  if (place == values_.end() || values_.key_comp()(name, place->first)) {
    place = values_.emplace_hint(place, name, std::string());
  }
  return place->second;
}

std::string IndexedName(std::string_view stem, long long index) {
  // Room for any 64-bit value: 19 digits and a sign. to_chars writes no NUL, so the length comes
  // from `end`.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  std::string name;
  name.reserve(stem.size() + static_cast<std::size_t>(end - digits));
  name.append(stem).append(digits, static_cast<std::size_t>(end - digits));
  return name;
}

}  // namespace mailprep
