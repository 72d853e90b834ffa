/*
 * Finds the translation catalogues relative to the program's own folder, so an installation can be
 * moved as a whole.
 */
#include "shell/program_files.h"

#include <sys/stat.h>
#include <unistd.h>

#ifndef MAILPREP_LOCALE_DIR_FROM_BIN
#define MAILPREP_LOCALE_DIR_FROM_BIN "../share/locale"
#endif

namespace mailprep {

std::string CatalogueFolder() {
  const std::string folder = ProgramFolder();
  const std::string buildTree = folder + "/locale";
  struct stat status {};
  // Only a directory counts; the fallback path is returned without checking that it exists.
  if (::stat(buildTree.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return buildTree;
  return folder + "/" MAILPREP_LOCALE_DIR_FROM_BIN;
}

}  // namespace mailprep
