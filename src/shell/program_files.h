#pragma once

#include <string>

namespace mailprep {

// The folder of the running program file, or "." when it cannot be read.
std::string ProgramFolder();

// Where the catalogues of the user's language lie: installed, the system's locale folder beside
// the program's; in a build tree, "locale" beside the program.
std::string CatalogueFolder();

}  // namespace mailprep
