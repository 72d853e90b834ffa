#include "base/line_breaks.h"

#include <cstddef>

namespace mailprep {

void AppendLineBreaksAsBlanks(std::string& out, std::string_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\r' || text[index] == '\n') {
      if (text.substr(index, 2) == "\r\n") ++index;
      out += ' ';
    } else {
      out += text[index];
    }
  }
}

std::string LineBreaksAsBlanks(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  AppendLineBreaksAsBlanks(line, text);
  return line;
}

}  // namespace mailprep
