/*
 * Cuts a text into views at each delimiter, without copying.
 */
#include "base/split_at.h"

namespace mailprep {

std::vector<std::string_view> SplitAt(std::string_view text, char delimiter) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto end = text.find(delimiter);
    // With no delimiter left, `end` is npos and this takes the whole rest.
    fields.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return fields;
    text.remove_prefix(end + 1);
  }
}

}  // namespace mailprep
