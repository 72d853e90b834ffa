#include "shell/application_title.h"

#include "base/ascii_case.h"
#include "base/path_name.h"

namespace mailprep {

std::string ApplicationTitle(std::string_view programPath) {
  std::string_view name = LastPathComponent(programPath);
  if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  std::string title(name);
  for (std::size_t i = 1; i < title.size(); ++i) {
    title[i] = FoldAsciiCase(title[i]);
  }
  return title;
}

std::string ExceptionBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace mailprep
