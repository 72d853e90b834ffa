#include "request/request_list.h"

#include <charconv>
#include <cstddef>
#include <iterator>

namespace mailprep {

std::string RequestList::ReadValue(std::string_view name) const {
  return std::string(BorrowValue(name));
}

std::string_view RequestList::BorrowValue(std::string_view name) const {
  const auto found = index_.find(name);
  if (found == index_.end()) return std::string_view("");
  return found->second->value;
}

void RequestList::WriteValue(std::string_view name, std::string_view value) {
  const auto found = index_.find(name);
  if (found == index_.end()) {
    if (!value.empty()) Add(name, value);
    return;
  }
  if (value.empty()) {
    entries_.erase(found->second);
    index_.erase(found);
    return;
  }
  Entry& entry = *found->second;
  entry.value.assign(value);
  entry.name.assign(name);
}

void RequestList::AppendValue(std::string_view name, std::string_view separator,
                              std::string_view value) {
  const auto found = index_.find(name);
  if (found == index_.end()) {
    if (!value.empty()) Add(name, value);
    return;
  }
  Entry& entry = *found->second;
  entry.value.append(separator).append(value);
  entry.name.assign(name);
}

void RequestList::Add(std::string_view name, std::string_view value) {
  entries_.push_back(Entry{std::string(name), std::string(value)});
  index_.emplace(std::string(name), std::prev(entries_.end()));
}

std::string IndexedName(std::string_view stem, long long index) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  std::string name;
  name.reserve(stem.size() + static_cast<std::size_t>(end - digits));
  name.append(stem).append(digits, static_cast<std::size_t>(end - digits));
  return name;
}

}  // namespace mailprep
