#include <libintl.h>

#include <clocale>

#include "language/translation.h"
#include "language/user_language.h"

namespace mailprep {
namespace {

constexpr char kTextDomain[] = "mailprep";

}  // namespace

void ChooseUserLanguage(const std::string& catalogueFolder) {
  // LC_MESSAGES alone: nothing else of the run may change with the user's locale.
  (void)std::setlocale(LC_MESSAGES, "");
  (void)bindtextdomain(kTextDomain, catalogueFolder.c_str());
  // Boxes, standard error and Qt all take UTF-8, whatever the locale's character set.
  (void)bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const char* Translated(const char* english) { return dgettext(kTextDomain, english); }

std::string ChosenLanguage() {
  const char* header = dgettext(kTextDomain, "");
  // Without a catalogue, gettext gives back the empty text itself.
  return LanguageOfHeader(header);
}

}  // namespace mailprep
