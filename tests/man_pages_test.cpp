// The manual in each language: the same structure as the English page, and every word in bold
// (keys, options, variables, values, files) where the English page has it, unchanged.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "catalogues.h"

namespace mailprep {
namespace {

// A request's arguments as groff splits them: blanks separate, double quotes group.
std::vector<std::string> Arguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size()) break;
    std::string argument;
    if (text[at] == '"') {
      for (++at; at < text.size(); ++at) {
        if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
          argument += '"';
          ++at;
        } else if (text[at] == '"') {
          ++at;
          break;
        } else {
          argument += text[at];
        }
      }
    } else {
      while (at < text.size() && text[at] != ' ') argument += text[at++];
    }
    arguments.push_back(argument);
  }
  return arguments;
}

struct PageOutline {
  std::vector<std::string> requests;  // each request's name, in order
  std::vector<std::string> bold;      // each bold argument, in order
};

PageOutline OutlineOf(const std::string& page) {
  PageOutline outline;
  std::istringstream lines(page);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with('.') || line.starts_with(".\\\"")) continue;
    const std::size_t end = line.find(' ');
    const std::string request = line.substr(0, end);
    outline.requests.push_back(request);
    if (end == std::string::npos) continue;
    const std::vector<std::string> arguments = Arguments(std::string_view(line).substr(end));
    // .B sets all in bold; the alternating requests every other one, from the first or second.
    std::size_t first = 0;
    std::size_t step = 2;
    if (request == ".B") {
      step = 1;
    } else if (request == ".RB" || request == ".IB") {
      first = 1;
    } else if (request != ".BR" && request != ".BI") {
      continue;
    }
    for (std::size_t i = first; i < arguments.size(); i += step) {
      outline.bold.push_back(arguments[i]);
    }
  }
  return outline;
}

TEST(ManPages, EachLanguageHasTheEnglishOutlineAndItsBoldWords) {
  const PageOutline english = OutlineOf(ReadWholeFile(MAILPREP_SOURCE_DIR "/docs/mailprep.1"));
  ASSERT_GT(english.bold.size(), 50u);
  for (const std::string& language : kLanguages) {
    SCOPED_TRACE(language);
    const std::string page = ReadWholeFile(MAILPREP_SOURCE_DIR "/docs/" + language + "/mailprep.1");
    ASSERT_FALSE(page.empty());
    const PageOutline translated = OutlineOf(page);
    EXPECT_EQ(translated.requests, english.requests);
    EXPECT_EQ(translated.bold, english.bold);
  }
}

}  // namespace
}  // namespace mailprep
