#pragma once

#include <string>

#include "desktop/linux/process_launcher.h"  // ProgramFolder

namespace mailprep {

// Where the catalogues of the user's language lie: installed, the system's locale folder beside
// the program's; in a build tree, "locale" beside the program.
std::string CatalogueFolder();

}  // namespace mailprep
