#include <windows.h>

#include <optional>
#include <string_view>

#include "language/mo_catalogue.h"
#include "language/translation.h"

namespace mailprep {
namespace {

// The catalogues are resources of type RCDATA named by their ISO 639 language ("FR"), built
// into the program from the same files as on Linux.
std::optional<MoCatalogue> UserCatalogue() {
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  char language[9] = {};
  if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, language, sizeof language) == 0) {
    return std::nullopt;
  }
  HRSRC resource = FindResourceA(nullptr, language, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  if (resource == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, resource);
  const DWORD size = SizeofResource(nullptr, resource);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return std::nullopt;
  // Resources stay mapped as long as the program runs.
  return MoCatalogue::Read(std::string_view(static_cast<const char*>(bytes), size));
}

const std::optional<MoCatalogue>& Catalogue() {
  static const std::optional<MoCatalogue> catalogue = UserCatalogue();
  return catalogue;
}

}  // namespace

const char* Translated(const char* english) {
  const char* translation = Catalogue() ? Catalogue()->Find(english) : nullptr;
  return translation != nullptr ? translation : english;
}

std::string ChosenLanguage() {
  const char* header = Catalogue() ? Catalogue()->Find("") : nullptr;
  return header != nullptr ? LanguageOfHeader(header) : std::string();
}

}  // namespace mailprep
