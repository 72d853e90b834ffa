#include "base/line_breaks.h"

namespace mailprep {

void AppendWithLineBreaks(std::string& out, std::string_view text, std::string_view lineBreak) {
  ForEachPieceWithLineBreaks(text, lineBreak, [&out](std::string_view piece) { out += piece; });
}

std::string WithLineBreaks(std::string_view text, std::string_view lineBreak) {
  std::string changed;
  changed.reserve(text.size());
  AppendWithLineBreaks(changed, text, lineBreak);
  return changed;
}

}  // namespace mailprep
