/*
 * Raw command lines and the exact token list SplitCommandLine must return for each. Blanks and
 * control bytes separate tokens, a double quote switches grouping on or off and is dropped, and a
 * backslash is an ordinary character. The program's path is the first token, so a line without
 * parameters still gives one, while an empty line gives none.
 */
#include <gtest/gtest.h>

#include "shell/command_line_win32.h"

namespace mailprep {
namespace {

TEST(Win32CommandLine, SplitsByTheProgramsOwnRules) {
  struct Row {
    const char* label;
    // A std::string, so that one row can carry a NUL in the middle: its length is given as nine
    // bytes, and the "b" after the NUL must not show up.
    std::string commandLine;
    std::vector<std::string> tokens;
  };
  // Quotes are taken in order. In m.exe """a b" the first two form an empty pair and are skipped,
  // and the third opens a stretch that the last one closes, which leaves the token a b.
  const Row rows[] = {
      {"blanks separate", "m.exe a  b", {"m.exe", "a", "b"}},
      {"tab and other control bytes separate",
       "m.exe\ta\x01"
       "b\x1f"
       "c",
       {"m.exe", "a", "b", "c"}},
      {"quoted program path with a blank",
       "\"C:\\Program Files\\m.exe\" sub:x",
       {"C:\\Program Files\\m.exe", "sub:x"}},
      {"quotes group blanks and vanish",
       "m.exe sub:\"Monthly report\"",
       {"m.exe", "sub:Monthly report"}},
      {"a whole quoted parameter",
       "m.exe \"ctrf:C:\\My Mail\\req.txt\"",
       {"m.exe", "ctrf:C:\\My Mail\\req.txt"}},
      {"quotes inside a token close and open", "m.exe a\"\"b \"c\"d", {"m.exe", "ab", "cd"}},
      {"an empty pair at a token's start is skipped", "m.exe \"\" a \"\"b", {"m.exe", "a", "b"}},
      {"only empty pairs give no parameter", "m.exe \"\" \"\"\"\"", {"m.exe"}},
      {"a pair then a quoted stretch", "m.exe \"\"\"a b\"", {"m.exe", "a b"}},
      {"a quoted blank is a parameter", "m.exe \" \"", {"m.exe", " "}},
      {"an unclosed quote runs to the end",
       "m.exe \"sub:open  end\t",
       {"m.exe", "sub:open  end\t"}},
      {"bytes above 127 are ordinary",
       "m.exe sub:\xE9t\xE9 \xA0x \xFF",
       {"m.exe", "sub:\xE9t\xE9", "\xA0x", "\xFF"}},
      {"trailing blanks give no empty parameter", "m.exe a   ", {"m.exe", "a"}},
      {"no quote can be put into a parameter", "m.exe a\\\"b\\\"", {"m.exe", "a\\b\\"}},
      {"the command line ends at its NUL", std::string("m.exe a\0b", 9), {"m.exe", "a"}},
      {"empty command line", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(SplitCommandLine(row.commandLine), row.tokens);
  }
}

}  // namespace
}  // namespace mailprep
