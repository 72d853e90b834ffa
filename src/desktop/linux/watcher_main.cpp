// The detached watcher of a hand-off, started by RemoveWhenRead and never by a user:
//   mailprep-watcher SECONDS FOLDER FILE... [-- DOCUMENT...]
// with the folder's read watch as descriptor 3 (without one, the time limit alone). Removes the
// files once a mail client has read them, then the document portal's documents made for them.

#include <fcntl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/linux/gio_library.h"
#include "desktop/linux/private_files.h"
#include "desktop/linux/sandbox_files.h"

int main(int argc, char** argv) {
  constexpr int kWatch = 3;
  constexpr int kUsage = 64;
  if (argc < 3) return kUsage;
  const int seconds = std::atoi(argv[1]);
  const std::string folder = argv[2];
  std::vector<std::string> paths, documents;
  int word = 3;
  for (; word < argc && std::string(argv[word]) != mailprep::kWatcherDocuments; ++word) {
    paths.emplace_back(argv[word]);
  }
  for (++word; word < argc; ++word) documents.emplace_back(argv[word]);
  const int watch = ::fcntl(kWatch, F_GETFD) >= 0 ? kWatch : -1;
  mailprep::WatchAndRemove(watch, folder, paths, seconds);
  // GIO, and its libraries, only now and only for documents.
  if (documents.empty()) return 0;
  const mailprep::GioFunctions* gio = mailprep::SystemGio().Functions();
  if (gio == nullptr) return 0;
  for (const std::string& document : documents) {
    mailprep::WithdrawFromFlatpak(*gio, {}, mailprep::PortalGrant{document, true});
  }
  return 0;
}
