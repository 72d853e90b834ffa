/*
 * Checks the text rules the shell applies before it shows or runs anything: how a program path
 * becomes a title, when an error message gets a final dot, and how the command line is split into
 * path, title and parameters. Each test walks a table of rows, and the row's label is traced so
 * that a failure names its case.
 */
#include "shell/application_title.h"

#include <gtest/gtest.h>

#include "shell/invocation.h"

namespace mailprep {
namespace {

TEST(ApplicationTitle, LastPathComponentCutAtFirstDotLowerCaseAfterFirstCharacter) {
  struct Row {
    const char* label;
    const char* programPath;
    const char* title;
  };
  // Folders are dropped before the cut, so the dot in "./v1.2/MAILPREP" does no harm, while
  // ".mailprep" is cut at its very first character and leaves nothing. The UTF-8 literals are
  // split because a hex escape would otherwise swallow the C that follows it.
  const Row rows[] = {
      {"plain name keeps its lower-case first letter", "mailprep", "mailprep"},
      {"folder dropped", "/usr/bin/mailprep", "mailprep"},
      {"upper-case name with extension", "/opt/tools/MAILER.EXE", "Mailer"},
      {"cut at the first dot", "mail.tool", "mail"},
      {"cut at the first of several dots", "mail.tool.exe", "mail"},
      {"first character keeps its case", "MailPrep", "Mailprep"},
      {"dot in a folder name does not count", "./v1.2/MAILPREP", "Mailprep"},
      {"relative path", "bin/Send-Now", "Send-now"},
      {"name starting with a dot is empty", "/home/u/.mailprep", ""},
      {"multi-byte first character stays whole",
       "/bin/\xC3\x89"
       "CRIRE",
       "\xC3\x89"
       "crire"},
      {"digits and signs unchanged", "MP_2000-X", "Mp_2000-x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ApplicationTitle(row.programPath), row.title);
  }
}

TEST(ExceptionBoxText, DotAddedAfterALastByteThatSortsAfterDot) {
  struct Row {
    const char* label;
    std::string message;
    std::string text;
  };
  // The last byte is compared with the dot, 46: the slash, 47, gets one, while the hyphen, 45, and
  // the closing parenthesis, 41, do not. The final 0xA9 must count as 169; read as a signed char
  // it would be negative and sort before the dot.
  const Row rows[] = {
      {"letter", "File not found", "File not found."},
      {"digit", "I/O error 32", "I/O error 32."},
      {"colon", "Cannot open:", "Cannot open:."},
      {"slash sorts after the dot", "out/", "out/."},
      {"byte from 0x80 (UTF-8 text)", "Fichier introuvable \xC3\xA9",
       "Fichier introuvable \xC3\xA9."},
      {"already a dot", "Done.", "Done."},
      {"exclamation mark", "Stop!", "Stop!"},
      {"closing parenthesis", "failed (errno 5)", "failed (errno 5)"},
      {"comma", "a, b,", "a, b,"},
      {"hyphen sorts before the dot", "x -", "x -"},
      {"trailing blank", "Trailing ", "Trailing "},
      {"line feed", "Two\nlines\n", "Two\nlines\n"},
      {"carriage return", "Line\r", "Line\r"},
      {"empty stays empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ExceptionBoxText(row.message), row.text);
  }
}

TEST(Invocation, ProgramPathTitleParametersAndInputFromTheCommandLine) {
  struct Row {
    const char* label;
    std::vector<const char*> argv;
    StandardInput standardInput;
    std::string programPath;
    std::string title;
    std::vector<std::string> parameters;
  };
  // With no arguments, or a null first one, the path and the title both fall back to "mailprep",
  // and the parameters still start at the second argument.
  const Row rows[] = {
      {"parameters in order, the program name left out",
       {"/usr/bin/MAILER.EXE", "sub:Report", "-style", ""},
       StandardInput::kOpen,
       "/usr/bin/MAILER.EXE",
       "Mailer",
       {"sub:Report", "-style", ""}},
      {"no parameters", {"mailprep"}, StandardInput::kClosed, "mailprep", "mailprep", {}},
      {"started without a name", {}, StandardInput::kOpen, "mailprep", "mailprep", {}},
      {"a null name",
       {nullptr, "to:a@example.com"},
       StandardInput::kOpen,
       "mailprep",
       "mailprep",
       {"to:a@example.com"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The count is the row's own size, and the array has no null pointer at its end, so
    // InvocationOf has to go by the count.
    Invocation invocation =
        InvocationOf(static_cast<int>(row.argv.size()), row.argv.data(), row.standardInput);
    EXPECT_EQ(invocation.programPath, row.programPath);
    EXPECT_EQ(invocation.title, row.title);
    EXPECT_EQ(invocation.parameters, row.parameters);
    EXPECT_EQ(invocation.standardInput, row.standardInput);
  }
}

}  // namespace
}  // namespace mailprep
