// Runs one command and returns once it has ended and, when asked, once a file has appeared:
// the hand-off is over only when the mail client stand-in has recorded the request, which a
// detached launch does after mailprep itself has ended. Prints the command's peak RSS in KiB
// with --rss, so that memory and time come from the same runs.
//
//   handoff_driver [--await FILE] [--rss] -- COMMAND [ARG...]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  const char* awaited = nullptr;
  bool reportRss = false;
  int first = 1;
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "--await") == 0 && first + 1 < argc) {
      awaited = argv[++first];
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
    std::fprintf(stderr, "usage: %s [--await FILE] [--rss] -- COMMAND [ARG...]\n", argv[0]);
    return 64;
  }
  if (awaited != nullptr) (void)::unlink(awaited);

  pid_t child = 0;
  if (posix_spawnp(&child, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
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
