#pragma once

#include <string>

namespace mailprep {

// Chooses the catalogue of the user's language the standard way (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) from `catalogueFolder` (<folder>/<language>/LC_MESSAGES/mailprep.mo).
// Before the first text is translated; until then, and without one, texts stay English.
void ChooseUserLanguage(const std::string& catalogueFolder);

}  // namespace mailprep
