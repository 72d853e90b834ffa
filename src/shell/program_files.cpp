#include "shell/program_files.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MAILPREP_LOCALE_DIR_FROM_BIN
#define MAILPREP_LOCALE_DIR_FROM_BIN "../share/locale"
#endif

namespace mailprep {

std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/'));
}

std::string CatalogueFolder() {
  const std::string folder = ProgramFolder();
  const std::string buildTree = folder + "/locale";
  struct stat status {};
  if (::stat(buildTree.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return buildTree;
  return folder + "/" MAILPREP_LOCALE_DIR_FROM_BIN;
}

}  // namespace mailprep
