#include "request/request_list.h"

#include <iterator>
#include <utility>

namespace mailprep {

std::string RequestList::ReadValue(std::string_view name) const {
  return std::string(BorrowValue(name));
}

std::string_view RequestList::BorrowValue(std::string_view name) const {
  auto found = index_.find(name);
  if (found == index_.end()) return std::string_view("");
  return found->second->value.View();
}

void RequestList::TakeLetters(Index::iterator found, std::string_view name) {
  Entry& entry = *found->second;
  if (entry.name == name) return;
  // The key views the entry's name: it leaves the index while the name changes.
  auto node = index_.extract(found);
  entry.name = name;
  node.key() = entry.name;
  index_.insert(std::move(node));
}

void RequestList::WriteValue(std::string_view name, std::string_view value) {
  auto found = index_.find(name);
  if (value.empty()) {
    if (found != index_.end()) {
      entries_.erase(found->second);
      index_.erase(found);
    }
    return;
  }
  if (found == index_.end()) {
    entries_.push_back(Entry{std::string(name), GrowableText(value)});
    index_.emplace(entries_.back().name, std::prev(entries_.end()));
  } else {
    found->second->value.Assign(value);
    TakeLetters(found, name);
  }
}

void RequestList::AppendValue(std::string_view name, std::string_view separator,
                              std::string_view value) {
  auto found = index_.find(name);
  if (found == index_.end()) {
    WriteValue(name, value);
    return;
  }
  GrowableText& text = found->second->value;
  text.Append(separator);
  text.Append(value);
  TakeLetters(found, name);
}

std::string IndexedName(std::string_view stem, long long index) {
  std::string name(stem);
  name += std::to_string(index);
  return name;
}

}  // namespace mailprep
