#pragma once

#include <string>
#include <string_view>

namespace mailprep {

// The title from the program file's name, without its folder: cut at the first '.', lower case
// after the first character ("MAILER.EXE" gives "Mailer"). Lower case is the platform's: ASCII
// on Linux, the ANSI code page's on Windows, where a double-byte first character stays whole.
std::string TitleFromFileName(std::string_view fileName);

// The title from the name the program was started by (argv[0]).
std::string ApplicationTitle(std::string_view programPath);

// The exception box text: the message, with a '.' added when its last byte sorts after '.'.
// So "File not found" gets one, and a message ending in '.', '!', ')', ',', a blank or a
// control character does not; an empty message stays empty.
std::string ExceptionBoxText(std::string_view message);

}  // namespace mailprep
