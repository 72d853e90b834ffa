// The floor for reading a control file: the whole file read into one fresh buffer of its size,
// nothing else. Any reader that keeps the body touches that much fresh memory at least.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_whole_file FILE\n");
    return 2;
  }
  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  std::unique_ptr<char[]> buffer(new char[size]);
  std::size_t filled = 0;
  while (filled < size) {
    ssize_t count = ::read(fd, buffer.get() + filled, size - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      std::perror(argv[1]);
      return 1;
    }
    filled += static_cast<std::size_t>(count);
  }
  (void)::close(fd);
  // Reading a byte of the buffer keeps the read from being optimised away.
  return size != 0 && buffer[size - 1] == '\0' ? 3 : 0;
}
