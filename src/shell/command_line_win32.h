#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mailprep {

// Cuts a Windows command line into tokens, the way the program's parameters are read: bytes 1
// to 32 separate tokens, and so does a pair of double quotes at a token's start; a double
// quote opens or closes a quoted stretch anywhere in a token and is never part of it; an
// unclosed stretch runs to the end. Bytes above 127 are ordinary. The first token is the
// program's own path.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The parameters of this process: the tokens of GetCommandLineA after the program's path.
std::vector<std::string> CommandLineParameters();

}  // namespace mailprep
