// Runs one command and returns once it has ended and, when asked, once a file has appeared:
// the hand-off is over only when the mail client stand-in has recorded the request, which a
// detached launch does after mailprep itself has ended. Prints the command's peak RSS in KiB
// with --rss, so that memory and time come from the same runs. With --arguments-from, the
// lines of FILE follow ARG... as further arguments: more than one argument of the driver's own
// command line can hold.
//
//   handoff_driver [--await FILE] [--rss] [--arguments-from FILE] -- COMMAND [ARG...]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  const char* awaited = nullptr;
  const char* argumentsFile = nullptr;
  bool reportRss = false;
  int first = 1;
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "--await") == 0 && first + 1 < argc) {
      awaited = argv[++first];
    } else if (std::strcmp(argv[first], "--arguments-from") == 0 && first + 1 < argc) {
      argumentsFile = argv[++first];
    } else if (std::strcmp(argv[first], "--rss") == 0) {
      reportRss = true;
    } else if (std::strcmp(argv[first], "--") == 0) {
      ++first;
      break;
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr,
                 "usage: %s [--await FILE] [--rss] [--arguments-from FILE] -- COMMAND [ARG...]\n",
                 argv[0]);
    return 64;
  }
  if (awaited != nullptr) (void)::unlink(awaited);

  std::vector<std::string> extra;
  if (argumentsFile != nullptr) {
    std::ifstream lines(argumentsFile);
    for (std::string line; std::getline(lines, line);) extra.push_back(line);
  }
  std::vector<char*> arguments(argv + first, argv + argc);
  for (std::string& argument : extra) arguments.push_back(argument.data());
  arguments.push_back(nullptr);

  pid_t child = 0;
  if (posix_spawnp(&child, argv[first], nullptr, nullptr, arguments.data(), environ) != 0) {
    std::perror(argv[first]);
    return 127;
  }
  int status = 0;
  struct rusage usage = {};
  if (::wait4(child, &status, 0, &usage) < 0) return 126;

  if (awaited != nullptr) {
    const struct timespec pause = {0, 100'000};  // 0.1 ms
    struct stat ignored;
    for (int round = 0; ::stat(awaited, &ignored) != 0; ++round) {
      if (round > 100'000) {
        std::fprintf(stderr, "%s never appeared\n", awaited);
        return 125;
      }
      ::nanosleep(&pause, nullptr);
    }
  }
  if (reportRss) std::printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
