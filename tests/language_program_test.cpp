// The built program in the user's language: its own texts from the catalogue of that language,
// chosen the standard way; the texts the system defines, the dry run and the exit status the
// same in every language.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogues.h"
#include "desktop_sandbox.h"
#include "language/translation.h"
#include "run_program.h"

namespace mailprep {
namespace {

// The user's settings as a desktop session has them: a UTF-8 locale and the language chosen.
ProgramStart InLanguageOf(const std::string& language, std::vector<std::string> arguments) {
  ProgramStart start;
  start.arguments = std::move(arguments);
  start.environment["LC_ALL"] = std::nullopt;
  start.environment["LC_MESSAGES"] = std::nullopt;
  start.environment["LANG"] = "C.UTF-8";
  start.environment["LANGUAGE"] = language;
  return start;
}

TEST(LanguageProgram, HelpAndOwnLinesSpeakTheUsersLanguage) {
  const std::string usage = RunProgram(InLanguageOf("", {"--help"})).out;
  for (const std::string& language : LanguagesAndEnglish()) {
    SCOPED_TRACE(language.empty() ? "English" : language);
    const LoadedCatalogue catalogue = LoadCatalogue(language);
    auto text = [&](const char* source) { return catalogue.Text(source); };

    ProgramRun help = RunProgram(InLanguageOf(language, {"--help"}));
    EXPECT_EQ(help.exitStatus, 0);
    // English's own help is the text looked up.
    EXPECT_EQ(help.out, text(usage.c_str()));
    EXPECT_EQ(help.out == usage, language.empty());

    // The line about the setting is ours; the error box after it is the system's, unchanged.
    ProgramRun refused = RunProgram([&] {
      ProgramStart start = InLanguageOf(language, {"to:ann@example.com"});
      start.environment["MAILPREP_CLIENT"] = "bogus";
      return start;
    }());
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err,
              "mailprep: " +
                  Filled(text("%1 is not a mail client setting; accepted: %2"),
                         {"MAILPREP_CLIENT=bogus", "desktop, none, print, print:FILE"}) +
                  "\nErreur: Erreur pendant l'envoi du mail\n");
  }
}

class LanguageOfTheDesktop : public ::testing::Test, public DesktopSandbox {
 protected:
  void SetUp() override { Create(); }
};

// Without a display each box is its line "Caption: text"; the mail client is never started.
TEST_F(LanguageOfTheDesktop, BoxWithoutADisplaySpeaksTheUsersLanguage) {
  DeclareHandler("thunderbird", "thunderbird %u");
  InstallRecordingClient("thunderbird");
  std::filesystem::create_directories(Work() + "/folder");
  std::string english;
  for (const std::string& language : LanguagesAndEnglish()) {
    SCOPED_TRACE(language.empty() ? "English" : language);
    const LoadedCatalogue catalogue = LoadCatalogue(language);
    auto text = [&](const char* source) { return catalogue.Text(source); };
    ProgramStart start = Start({"to:ann@example.com", "att:folder"});
    start.environment["LANG"] = "C.UTF-8";
    start.environment["LANGUAGE"] = language;

    ProgramRun run = RunProgram(start);

    EXPECT_EQ(run.exitStatus, 2);
    const std::string box = Filled(text("%1; nothing was handed to the mail client."),
                                   {Filled(text("The attachment \"%1\" cannot be found (%2)"),
                                           {Work() + "/folder", text("not a file")})});
    EXPECT_EQ(run.err, "mailprep: " + box + "\n");
    if (language.empty()) english = run.err;
    EXPECT_EQ(run.err == english, language.empty());
    EXPECT_FALSE(std::filesystem::exists(root() / "record"));
  }
}

// A script's view: whatever the language, the same trace, the same system texts, the same status.
TEST(LanguageProgram, WhatTheSystemDefinesStaysTheSameInEveryLanguage) {
  TempFolder folder;
  const std::string control = folder.Write("mail.txt", "to:ann@example.com\nsub:Report\n");
  struct Row {
    const char* label;
    std::vector<std::string> arguments;
    const char* client;
  };
  const Row rows[] = {
      {"dry run", {"ctrf:" + control, "body:Hello", "att:" + control}, "print"},
      {"control file that cannot be opened",
       {"ctrf:" + folder.path().string() + "/none.txt"},
       "print"},
      {"control file in a missing folder", {"ctrf:/nonexistent/mail.txt"}, "none"},
      {"no mail system", {"to:ann@example.com"}, "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramRun english;
    for (const std::string& language : LanguagesAndEnglish()) {
      SCOPED_TRACE(language.empty() ? "English" : language);
      ProgramStart start = InLanguageOf(language, row.arguments);
      start.environment["MAILPREP_CLIENT"] = row.client;
      ProgramRun run = RunProgram(start);
      if (language.empty()) {
        english = run;
        EXPECT_NE(run.out + run.err, "");
        continue;
      }
      EXPECT_EQ(run.exitStatus, english.exitStatus);
      EXPECT_EQ(run.out, english.out);
      EXPECT_EQ(run.err, english.err);
    }
  }
}

// LC_ALL=C is how a script asks for English; a language without a catalogue gets English too.
TEST(LanguageProgram, TheStandardSettingsChooseTheLanguage) {
  const std::string frenchLine =
      LoadCatalogue("fr").Text("%1 is not a mail client setting; accepted: %2");
  const std::string germanLine =
      LoadCatalogue("de").Text("%1 is not a mail client setting; accepted: %2");
  const std::string englishLine = "%1 is not a mail client setting; accepted: %2";
  struct Row {
    const char* label;
    std::map<std::string, std::optional<std::string>> settings;
    const std::string& line;
  };
  const Row rows[] = {
      {"LC_ALL=C over LANGUAGE", {{"LC_ALL", "C"}, {"LANGUAGE", "fr"}}, englishLine},
      {"LC_ALL=C over LANG",
       {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}},
       englishLine},
      {"LANGUAGE without a locale is ignored", {{"LANGUAGE", "fr"}}, englishLine},
      {"LANGUAGE's first language that has a catalogue",
       {{"LANG", "C.UTF-8"}, {"LANGUAGE", "es:de:fr"}},
       germanLine},
      {"LC_MESSAGES alone", {{"LC_MESSAGES", "C.UTF-8"}, {"LANGUAGE", "fr"}}, frenchLine},
      {"only a language without a catalogue",
       {{"LANG", "C.UTF-8"}, {"LANGUAGE", "es"}},
       englishLine},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ProgramStart start;
    start.arguments = {"to:ann@example.com"};
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
      start.environment[name] = std::nullopt;
    }
    for (const auto& [name, value] : row.settings) start.environment[name] = value;
    start.environment["MAILPREP_CLIENT"] = "bogus";
    ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "mailprep: " +
                  Filled(row.line, {"MAILPREP_CLIENT=bogus", "desktop, none, print, print:FILE"}));
  }
}

}  // namespace
}  // namespace mailprep
