// The shell without a display: each box is one line on standard error.

#include <gtest/gtest.h>

#include "shell/console_shell.h"

namespace mailprep {
namespace {

// A break becomes one blank, and CR LF counts as a single break, while LF CR counts as two. Runs
// are not merged: CR LF CR LF gives two blanks.
TEST(ConsoleBox, EachBoxIsOneLineWithItsLineBreaksAsBlanks) {
  struct Row {
    const char* label;
    std::string caption;
    std::string text;
    std::string line;
  };
  // A break at the end of the text also turns into a blank, which stays in front of the line's own
  // line feed. Captions follow the same rule, and an empty text still leaves the colon and its
  // blank.
  const Row rows[] = {
      {"one line as it is", "Erreur", "Erreur pendant l'envoi du mail",
       "Erreur: Erreur pendant l'envoi du mail\n"},
      {"line feeds", "mailprep", "please attach them by hand:\n/home/ann/a.pdf\n/home/ann/b.pdf",
       "mailprep: please attach them by hand: /home/ann/a.pdf /home/ann/b.pdf\n"},
      {"CR LF is one break", "mailprep", "first\r\nsecond", "mailprep: first second\n"},
      {"a lone carriage return", "mailprep", "first\rsecond", "mailprep: first second\n"},
      {"LF CR is two breaks", "mailprep", "first\n\rsecond", "mailprep: first  second\n"},
      {"each break of several a blank", "mailprep", "a\r\n\r\nb\n\nc", "mailprep: a  b  c\n"},
      {"break at the end", "Mailer", "File not found.\n", "Mailer: File not found. \n"},
      {"break in the caption", "Two\nlines", "text", "Two lines: text\n"},
      {"empty text", "Mailer", "", "Mailer: \n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ConsoleBoxLine(row.caption, row.text), row.line);
  }
}

}  // namespace
}  // namespace mailprep
