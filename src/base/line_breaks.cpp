/*
 * Flattens text to a single line in one pass over its bytes.
 */
#include "base/line_breaks.h"

#include <cstddef>

namespace mailprep {

std::string LineBreaksAsBlanks(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\r' || text[index] == '\n') {
      // Steps over the LF of a pair, so "a\r\nb" gives one blank, not two.
      if (text.substr(index, 2) == "\r\n") ++index;
      line += ' ';
    } else {
      line += text[index];
    }
  }
  return line;
}

}  // namespace mailprep
