#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// mailprep's own texts in the user's language. English is the source; a text without a
// translation stays English. The texts the system defines exactly (the error box, the failed-open
// messages, the exception box, the dry run) never pass through here.
namespace mailprep {

// The translation of `english` in the catalogue chosen for this run, or `english` itself.
const char* Translated(const char* english);

// Marks a text for extraction where it is only stored; it is translated where it is shown.
constexpr const char* MarkedForTranslation(const char* english) { return english; }

// `pattern` with %1 to %9 replaced by `values`, in one pass: what a value holds is never read
// as a placeholder, and its control bytes are written as \xHH, so that a name or a message
// cannot drive the terminal our line goes to. A '%' before anything else stays as it is.
std::string Filled(std::string_view pattern, std::initializer_list<std::string_view> values);

// The language a catalogue's header names ("Language: fr"), or empty.
std::string LanguageOfHeader(std::string_view header);

// The language of the catalogue chosen for this run ("fr"), or empty for English.
std::string ChosenLanguage();

}  // namespace mailprep
