#include "shell/display_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "base/write_all.h"
#include "shell/mail_job.h"

#ifndef MAILPREP_MODULE_DIR_FROM_BIN
#define MAILPREP_MODULE_DIR_FROM_BIN "."
#endif

namespace mailprep {
namespace {

std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/'));
}

void Complain(const std::string& text) {
  std::string line = "mailprep: " + text + "\n";
  (void)WriteAll(STDERR_FILENO, line);  // nowhere left to tell
}

}  // namespace

int RunInDisplayModule(const Invocation& invocation, const WindowAccess& access) {
  // Installed, the module lies in the library folder; in a build tree, beside the program.
  const std::string folder = ProgramFolder();
  std::string lastError;
  for (const std::string& candidate :
       {folder + "/" MAILPREP_MODULE_DIR_FROM_BIN "/" + kDisplayModuleFile,
        folder + "/" + kDisplayModuleFile}) {
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      lastError = ::dlerror();
      continue;
    }
    auto entry = reinterpret_cast<DisplayModuleEntry>(::dlsym(module, kDisplayModuleEntry));
    if (entry == nullptr) {
      lastError = ::dlerror();
      continue;
    }
    // Never unloaded: Qt keeps threads and exit handlers of its own.
    return entry(invocation, access);
  }
  Complain("cannot load the window module: " + lastError);
  return static_cast<int>(ExitStatus::kJobFailed);
}

}  // namespace mailprep
