/*
 * Checks how a caught exception turns into text for the user. Failures are held as exception
 * pointers, so one table can mix standard exceptions, the program's own and types outside any
 * hierarchy. One path gives the short box text. The other first collects facts about the failure,
 * then lays them out either as a two-line report or as a single line; those layouts are tested
 * with hand-made facts, without throwing.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

#include "intake/control_file.h"
#include "shell/exception_report.h"

namespace mailprep {
namespace {

// Has no what() to ask, so it shows what the reports do when there is no message.
struct NotAStandardException {};

// Takes the value by its own type, so the throw keeps that type and the pointer can still name it
// later.
template <typename Thrown>
std::exception_ptr Failure(Thrown thrown) {
  try {
    throw thrown;
  } catch (...) {
    return std::current_exception();
  }
}

// No value means that no box is shown, while an empty string is a box without text. The two must
// stay apart: SilentAbort gives the first, an unknown type the second. EBUSY is 16 on Linux, hence
// the number in the second row.
TEST(ExceptionReport, BoxTextOfEachKindOfFailure) {
  struct Row {
    const char* label;
    std::exception_ptr failure;
    std::optional<std::string> text;
  };
  const Row rows[] = {
      {"missing control file", Failure(InOutError(IoFailure::kFileNotFound, ENOENT)),
       "File not found."},
      {"I/O error with its code", Failure(InOutError(IoFailure::kOther, EBUSY)), "I/O error 16."},
      {"runtime error ending in '!'", Failure(std::runtime_error("Client crashed!")),
       "Client crashed!"},
      {"no std::exception: empty text", Failure(NotAStandardException{}), ""},
      {"silent abort is never shown", Failure(SilentAbort{}), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ExceptionBoxTextFor(row.failure), row.text);
  }
}

// The module name is the last part of the program path, with its case and extension kept. A type
// without a message gives an empty one, not a substitute text.
TEST(ExceptionReport, FailureFactsNameTheThrownTypeAndTheProgramFile) {
  struct Row {
    const char* label;
    std::exception_ptr failure;
    const char* programPath;
    FailureFacts facts;
  };
  const Row rows[] = {
      {"our I/O error",
       Failure(InOutError(IoFailure::kAccessDenied, EACCES)),
       "/usr/bin/mailprep",
       {"mailprep::InOutError", "mailprep", 0, "File access denied"}},
      {"standard exception, renamed program",
       Failure(std::bad_alloc()),
       "./MAILER.EXE",
       {"std::bad_alloc", "MAILER.EXE", 0, "std::bad_alloc"}},
      {"a thrown int has no message", Failure(7), "mailprep", {"int", "mailprep", 0, ""}},
      {"a type of no hierarchy",
       Failure(NotAStandardException{}),
       "bin/mp",
       {"mailprep::(anonymous namespace)::NotAStandardException", "mp", 0, ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FailureFacts facts = DescribeFailure(row.failure, row.programPath);
    // Compared field by field, so a failing row tells which fact is wrong.
    EXPECT_EQ(facts.className, row.facts.className);
    EXPECT_EQ(facts.moduleName, row.facts.moduleName);
    EXPECT_EQ(facts.address, row.facts.address);
    EXPECT_EQ(facts.message, row.facts.message);
  }
}

// An address as the platform's %p writes it: as many hex digits as a pointer of this build
// holds, 8 for the 32-bit program and 16 for the 64-bit one.
std::string Address(std::string_view digits) {
  // For 4A2F0 on a 64-bit build this puts 16 - 5 = 11 zeros in front. The digits must not
  // outnumber the pointer's width, or the unsigned subtraction wraps around.
  return std::string(2 * sizeof(void*) - digits.size(), '0') + std::string(digits);
}

// Spells both widths out in full, so the padding is also checked without the helper above.
TEST(ExceptionReport, AddressHasThePointerWidthOfTheBuild) {
  const FailureFacts facts{"X", "m", 0x4A2F0, ""};
  const std::string text = LastChanceText(facts);
  const std::string expected = sizeof(void*) == 8 ? "at 000000000004A2F0." : "at 0004A2F0.";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// Only a final dot keeps another from being added, so "Stop!" becomes "Stop!." here, unlike in the
// box text. An empty message gets no dot but still leaves its empty second line.
TEST(ExceptionReport, LastChanceTextLayout) {
  struct Row {
    const char* label;
    FailureFacts facts;
    std::string text;
  };
  const Row rows[] = {
      {"message gets a dot",
       {"std::runtime_error", "mailprep", 0, "Qt failed"},
       "Exception std::runtime_error in module mailprep at " + Address("0") +
           ".\r\nQt failed.\r\n"},
      {"message ending in a dot keeps it",
       {"std::bad_alloc", "mailprep", 0x4A2F0, "Out of memory."},
       "Exception std::bad_alloc in module mailprep at " + Address("4A2F0") +
           ".\r\nOut of memory.\r\n"},
      {"message ending in '!' still gets a dot",
       {"X", "MAILER.EXE", 0, "Stop!"},
       "Exception X in module MAILER.EXE at " + Address("0") + ".\r\nStop!.\r\n"},
      {"empty message: no dot",
       {"int", "mailprep", 0, ""},
       "Exception int in module mailprep at " + Address("0") + ".\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(LastChanceText(row.facts), row.text);
  }
}

// Breaks become blanks, and what trails at the end is cut: without a message, the line stops at
// the dot after the address. The blanks of "boom  " survive because the added dot comes behind
// them.
TEST(ExceptionReport, LastChanceLineIsOneLineWithoutTrailingBlanks) {
  struct Row {
    const char* label;
    FailureFacts facts;
    std::string line;
  };
  const Row rows[] = {
      {"no message",
       {"int", "mailprep", 0, ""},
       "Exception int in module mailprep at " + Address("0") + "."},
      {"a message",
       {"X", "m", 0, "boom"},
       "Exception X in module m at " + Address("0") + ". boom."},
      {"line breaks of every kind in the message",
       {"X", "m", 0, "a lone\rCR and\nLF and\r\nCR LF"},
       "Exception X in module m at " + Address("0") + ". a lone CR and LF and CR LF."},
      {"blanks inside the line are kept",
       {"X", "m", 0, "boom  "},
       "Exception X in module m at " + Address("0") + ". boom  ."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(LastChanceLine(row.facts), row.line);
  }
}

}  // namespace
}  // namespace mailprep
