#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mailprep {

// Hands `emit` the pieces `text` becomes once each of its line breaks (CR LF, a lone CR or a
// lone LF) is written as `lineBreak`: " " fits a text to one line, "\n" makes a text file's
// lines, "\r\n" a mail's.
template <class Emit>
void ForEachPieceWithLineBreaks(std::string_view text, std::string_view lineBreak, Emit emit) {
  std::size_t start = 0;
  for (std::size_t index = text.find_first_of("\r\n"); index != std::string_view::npos;
       index = text.find_first_of("\r\n", start)) {
    emit(text.substr(start, index - start));
    emit(lineBreak);
    start = index + (text.substr(index, 2) == "\r\n" ? 2 : 1);
  }
  emit(text.substr(start));
}

void AppendWithLineBreaks(std::string& out, std::string_view text, std::string_view lineBreak);
std::string WithLineBreaks(std::string_view text, std::string_view lineBreak);

}  // namespace mailprep
