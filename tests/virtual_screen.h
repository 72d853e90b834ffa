#pragma once

// A real X server (Xvfb) for tests that need a display that answers.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/system_call_posix.h"

namespace mailprep {

// Xvfb on the first free display number, from construction to destruction, with the options
// given ("-auth FILE", say) besides its own.
class VirtualScreen {
 public:
  explicit VirtualScreen(const std::vector<std::string>& options = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test binary that dies must not leave its server behind.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::close(ready[0]);
      std::vector<std::string> words = {"Xvfb",      "-displayfd", std::to_string(ready[1]),
                                        "-nolisten", "tcp",        "-screen",
                                        "0",         "640x480x24"};
      words.insert(words.end(), options.begin(), options.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(ready[1]);
    // Xvfb writes its display number once it takes clients; end of file: it did not start.
    std::string number;
    char byte;
    while (pid_ > 0) {
      ssize_t got = RetryOnInterrupt([&] { return ::read(ready[0], &byte, 1); });
      if (got <= 0 || byte == '\n') break;
      number += byte;
    }
    ::close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualScreen() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    (void)WaitForChild(pid_);
  }
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  const std::string& display() const { return display_; }  // empty: no server

 private:
  pid_t pid_ = -1;
  std::string display_;
};

inline bool XvfbInstalled() {
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (::access((std::string(folder) + "/Xvfb").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// One Xvfb for the whole test binary, started by the first test that asks and ended at exit.
inline const std::string& SharedVirtualDisplay() {
  static VirtualScreen screen;
  return screen.display();
}

}  // namespace mailprep
