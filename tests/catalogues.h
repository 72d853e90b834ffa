#pragma once

// The build's catalogues as the tests read them: the texts extracted from the sources
// (MAILPREP_TEMPLATE), each language's compiled catalogue beside the program, and a run of a
// test in one language.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "language/mo_catalogue.h"
#include "language/user_language.h"
#include "run_program.h"

namespace mailprep {

// The languages po/LINGUAS names, as the build read them (MAILPREP_LANGUAGES, blank-separated).
inline const std::vector<std::string> kLanguages = [] {
  std::vector<std::string> languages;
  std::istringstream words(MAILPREP_LANGUAGES);
  for (std::string word; words >> word;) languages.push_back(word);
  return languages;
}();

// Every language of ours, and English ("") first.
inline std::vector<std::string> LanguagesAndEnglish() {
  std::vector<std::string> languages = {""};
  languages.insert(languages.end(), kLanguages.begin(), kLanguages.end());
  return languages;
}

inline std::string CatalogueFolderOfTheBuild() {
  return (std::filesystem::path(MAILPREP_PROGRAM).parent_path() / "locale").string();
}

// A compiled catalogue and the bytes it reads in place.
struct LoadedCatalogue {
  // What the program should show of `english`: the catalogue's text, which the tests compare
  // with, never a copy of it; `english` itself without a catalogue (English).
  std::string Text(const char* english) const {
    const char* found = catalogue ? catalogue->Find(english) : nullptr;
    EXPECT_TRUE(found != nullptr || !catalogue) << "no translation of: " << english;
    return found != nullptr ? found : english;
  }

  std::string bytes;
  std::optional<MoCatalogue> catalogue;
};

// The catalogue of `language`; none for English ("").
inline LoadedCatalogue LoadCatalogue(const std::string& language) {
  LoadedCatalogue loaded;
  if (language.empty()) return loaded;
  loaded.bytes = ReadWholeFile(std::filesystem::path(CatalogueFolderOfTheBuild()) / language /
                               "LC_MESSAGES" / "mailprep.mo");
  loaded.catalogue = MoCatalogue::Read(loaded.bytes);
  EXPECT_TRUE(loaded.catalogue) << "no catalogue of " << language << " in the build";
  return loaded;
}

// The msgid texts of a .pot or .po file, C escapes read, the header's empty one left out.
inline std::vector<std::string> TemplateTexts(const std::string& path) {
  std::vector<std::string> texts;
  std::istringstream lines(ReadWholeFile(path));
  std::string line;
  std::optional<std::string> text;  // the msgid being read
  auto unquote = [](const std::string& quoted) {
    std::string out;
    for (std::size_t i = quoted.find('"') + 1; i + 1 < quoted.size(); ++i) {
      char c = quoted[i];
      if (c == '\\' && i + 2 < quoted.size()) {
        c = quoted[++i];
        c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
      }
      out += c;
    }
    return out;
  };
  while (std::getline(lines, line)) {
    if (line.starts_with("msgid ")) {
      text = unquote(line);
    } else if (line.starts_with("\"") && text) {
      *text += unquote(line);
    } else {
      if (text && !text->empty()) texts.push_back(*text);
      text.reset();
    }
  }
  if (text && !text->empty()) texts.push_back(*text);
  return texts;
}

// The placeholders %1 to %9 a text holds.
inline std::set<char> PlaceholdersOf(std::string_view text) {
  std::set<char> found;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') found.insert(text[i + 1]);
  }
  return found;
}

// The rest of a test in `language` ("" for English), chosen from the build's catalogues as a
// user's LANGUAGE chooses it; the process's own setting is back at the end.
class InLanguage {
 public:
  explicit InLanguage(const std::string& language)
      : language_(Saved("LANGUAGE")), all_(Saved("LC_ALL")) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANGUAGE", language.c_str(), 1);
    ChooseUserLanguage(CatalogueFolderOfTheBuild());
  }
  ~InLanguage() {
    Restore("LANGUAGE", language_);
    Restore("LC_ALL", all_);
    (void)std::setlocale(LC_MESSAGES, "C");
  }
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;

 private:
  static std::optional<std::string> Saved(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::optional<std::string> language_;
  std::optional<std::string> all_;
};

}  // namespace mailprep
