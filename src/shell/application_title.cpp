/*
 * Derives the title from the program's path by dropping the folder, cutting the extension and
 * folding case, and closes box messages with a full stop.
 */
#include "shell/application_title.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/ascii_case.h"
#include "base/path_name.h"

namespace mailprep {
namespace {

void LowerAfterFirstCharacter(std::string& title) {
  if (title.empty()) return;
#ifdef _WIN32
  // A lead byte with nothing after it counts as a single character. CharLowerA then works in place
  // up to the string's NUL.
  std::size_t first = IsDBCSLeadByte(static_cast<BYTE>(title[0])) && title.size() > 1 ? 2 : 1;
  if (first < title.size()) (void)CharLowerA(title.data() + first);
#else
  for (std::size_t i = 1; i < title.size(); ++i) title[i] = FoldAsciiCase(title[i]);
#endif
}

}  // namespace

std::string TitleFromFileName(std::string_view fileName) {
  // A name that starts with '.' gives an empty title.
  if (auto dot = fileName.find('.'); dot != std::string_view::npos) {
    fileName = fileName.substr(0, dot);
  }
  std::string title(fileName);
  LowerAfterFirstCharacter(title);
  return title;
}

std::string ApplicationTitle(std::string_view programPath) {
  return TitleFromFileName(LastPathComponent(programPath));
}

std::string ExceptionBoxText(std::string_view message) {
  std::string text(message);
  // Compared unsigned, so a message ending in a byte above 127 gets its '.' too.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace mailprep
