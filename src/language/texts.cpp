/*
 * Fills numbered placeholders in a text and finds the language named in a catalogue header. The
 * functions share no state; each goes through its input once and returns a new string.
 */
#include "base/hex_escape.h"
#include "language/translation.h"

namespace mailprep {

std::string Filled(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string text;
  text.reserve(pattern.size());
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    const char c = pattern[at];
    if (c == '%' && at + 1 < pattern.size() && pattern[at + 1] >= '1' && pattern[at + 1] <= '9') {
      const auto index = static_cast<std::size_t>(pattern[at + 1] - '1');
      // A number without a value stays as written: with two values, %3 comes out as %3.
      if (index < values.size()) {
        text.append(WithControlBytesEscaped(values.begin()[index]));
        ++at;
        continue;
      }
    }
    text += c;
  }
  return text;
}

std::string LanguageOfHeader(std::string_view header) {
  constexpr std::string_view kField = "Language:";
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(start, end - start);
    if (line.starts_with(kField)) {
      line.remove_prefix(kField.size());
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
      return std::string(line);
    }
    // Steps over the line break; after a last line without one, start passes the size and the loop
    // ends.
    start = end + 1;
  }
  return {};
}

}  // namespace mailprep
