#include "request/request_list.h"

#include <algorithm>

namespace mailprep {
namespace {

char FoldAsciiCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool NamesMatch(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return FoldAsciiCase(x) == FoldAsciiCase(y); });
}

}  // namespace

std::vector<RequestList::Entry>::iterator RequestList::FindEntry(std::string_view name) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [name](const Entry& entry) { return NamesMatch(entry.name, name); });
}

std::vector<RequestList::Entry>::const_iterator RequestList::FindEntry(std::string_view name) const {
  return std::find_if(entries_.begin(), entries_.end(),
                      [name](const Entry& entry) { return NamesMatch(entry.name, name); });
}

std::string RequestList::ReadValue(std::string_view name) const {
  auto found = FindEntry(name);
  if (found == entries_.end()) return std::string();
  return std::string(found->value.View());
}

void RequestList::WriteValue(std::string_view name, std::string_view value) {
  auto found = FindEntry(name);
  if (value.empty()) {
    if (found != entries_.end()) entries_.erase(found);
    return;
  }
  if (found == entries_.end()) {
    entries_.push_back(Entry{std::string(name), GrowableText(value)});
  } else {
    found->name = name;
    found->value.Assign(value);
  }
}

void RequestList::AppendValue(std::string_view name, std::string_view separator,
                              std::string_view value) {
  auto found = FindEntry(name);
  if (found == entries_.end()) {
    WriteValue(name, value);
    return;
  }
  found->name = name;
  found->value.Append(separator);
  found->value.Append(value);
}

std::string IndexedName(std::string_view stem, long long index) {
  std::string name(stem);
  name += std::to_string(index);
  return name;
}

}  // namespace mailprep
