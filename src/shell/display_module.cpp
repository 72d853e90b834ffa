#include "shell/display_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/diagnostic_line.h"
#include "base/write_all.h"
#include "language/translation.h"
#include "shell/mail_job.h"
#include "shell/program_files.h"

#ifndef MAILPREP_MODULE_DIR_FROM_BIN
#define MAILPREP_MODULE_DIR_FROM_BIN "."
#endif

namespace mailprep {

bool TakeWithoutWindowsMark() {
  const bool marked = std::getenv(kWithoutWindowsVariable) != nullptr;
  ::unsetenv(kWithoutWindowsVariable);
  return marked;
}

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
  (void)WriteAll(
      STDERR_FILENO,  // nowhere left to tell
      DiagnosticLine(Filled(Translated("cannot load the window module: %1"), {lastError})));
  return static_cast<int>(ExitStatus::kJobFailed);
}

}  // namespace mailprep
