/*
 * Finds the program a mailto link would open, opens and judges files, starts clients, and looks
 * after the folders through which files are handed to them. Methods that need GIO fetch its
 * function table from gio_ first and fail, or do nothing, when it is null. Two maps keyed by
 * folder path carry state between calls: CreatePrivateFolder enters a read watch, ExportToFlatpak
 * adds the portal documents made for files below such a folder, and RemovePrivateFolder or
 * RemoveWhenRead takes both out again. An export therefore has to come before the folder's
 * removal, or its document is not recorded.
 */
#include "desktop/linux/real_desktop_system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "base/diagnostic_line.h"
#include "base/system_call_posix.h"
#include "base/write_all.h"
#include "desktop/clients/clients.h"
#include "desktop/compose_routes.h"
#include "desktop/linux/client_sockets.h"
#include "desktop/linux/display_probe.h"
#include "desktop/linux/gio_library.h"
#include "desktop/linux/private_files.h"
#include "desktop/linux/process_launcher.h"
#include "desktop/linux/sandbox_files.h"
#include "desktop/linux/terminal_client.h"
#include "desktop/mail_reader_choice.h"
#include "language/translation.h"

namespace mailprep {
namespace {

// The bare scheme without a colon, as GIO's lookup by URI scheme takes it.
constexpr char kMailtoScheme[] = "mailto";
// A first guess, not a limit: CurrentDirectory doubles it until the path fits.
constexpr std::size_t kFirstDirectoryBufferSize = 4096;
// Translated when the line is written, not here. The command fills %1 from outside the text, so it
// stays the same in each language.
constexpr const char* kNoHandlerText = MarkedForTranslation(
    "no mail client is set as the desktop's default for mailto links, or its program is not "
    "installed; set one in the desktop's settings for default applications, or with: %1");
constexpr char kSetHandlerCommand[] =
    "xdg-mime default thunderbird.desktop x-scheme-handler/mailto";

using AppInfoPointer = std::unique_ptr<GAppInfo, GObjectRelease>;
using DesktopAppInfoPointer = std::unique_ptr<GDesktopAppInfo, GObjectRelease>;

// The handler's command line split into words as GIO splits it.
std::vector<std::string> CommandWords(const GioFunctions& gio, GAppInfo* handler) {
  // Quotes are resolved but nothing is expanded: "/opt/My Mail/mail" -compose %u, with its quotes,
  // becomes three words, the last still %u. A line that is missing or cannot be split, for example
  // for an unclosed quote, falls back to the bare executable; with neither, the result is empty.
  std::vector<std::string> words;
  const char* commandLine = gio.app_info_get_commandline(handler);
  gchar** parsed = nullptr;
  gint count = 0;
  if (commandLine != nullptr && gio.shell_parse_argv(commandLine, &count, &parsed, nullptr)) {
    // Copied into our own strings, because strfreev frees the words along with the array.
    words.assign(parsed, parsed + count);
    gio.strfreev(parsed);
  } else if (const char* executable = gio.app_info_get_executable(handler)) {
    words.emplace_back(executable);
  }
  return words;
}

// A small configuration file whole; none when it is not a regular file that can be read whole.
std::optional<std::string> ReadConfigFile(const std::string& path) {
  constexpr std::size_t kMostBytes = 1 << 20;  // far more than any such file holds
  return ReadRegularFile(path, kMostBytes);
}

// The mailto handler KDE would start, of those GIO knows; null when there is none.
AppInfoPointer KdeRankedHandler(const GioFunctions& gio, std::span<const MimeappsFile> files) {
  // Both the list and a reference to each entry belong to us. The first loop only describes the
  // entries; the second gives each reference away or releases it, so neither loop may be left
  // early.
  GList* all = gio.app_info_get_all_for_type(kMailtoType);
  std::vector<HandlerOffer> offers;
  for (GList* item = all; item != nullptr; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    const char* entryId = gio.app_info_get_id(info);
    // Without an id an entry could not be matched with the answer below. The second loop still
    // releases it.
    if (entryId == nullptr) continue;
    HandlerOffer offer{entryId};
    if (GDesktopAppInfo* entry = gio.AsDesktopAppInfo(info)) {
      if (char* preference = gio.desktop_app_info_get_string(entry, "InitialPreference")) {
        // A number at the start is taken, so "10" gives 10. Text that does not start with one
        // leaves the offer's initial value as it was.
        std::string_view text(preference);
        (void)std::from_chars(text.data(), text.data() + text.size(), offer.initialPreference);
        gio.free(preference);
      }
    }
    offers.push_back(std::move(offer));
  }
  std::optional<std::string> preferred = KdePreferredHandler(files, offers);
  // Built empty with its deleter at once, since the deleter needs the function table.
  AppInfoPointer chosen(nullptr, GObjectRelease(gio));
  for (GList* item = all; item != nullptr; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    const char* entryId = gio.app_info_get_id(info);
    // Once one entry is chosen, a second with the same id goes to the other branch and is
    // released.
    if (!chosen && preferred && entryId != nullptr && *preferred == entryId) {
      // The list's reference moves into the pointer; no new one is taken, hence no unref here.
      chosen.reset(info);
    } else {
      gio.object_unref(info);
    }
  }
  gio.list_free_full(all, [](gpointer) {});  // the entries are released above
  return chosen;
}

}  // namespace

// Neither argument is owned: the library and the descriptor must both outlast this object.
RealDesktopSystem::RealDesktopSystem(GioLibrary& gio, int diagnostics)
    : gio_(gio), diagnostics_(diagnostics) {}

// Starts from GIO's default and lets the desktop's own choice replace it: first Xfce's helper,
// which returns at once, then KDE's ranking, which swaps `info`. What is left in `info` is then
// copied into the result.
std::optional<MailtoHandler> RealDesktopSystem::FindMailtoHandler() {
  const GioFunctions* gio = gio_.Functions();
  if (gio == nullptr) {
    (void)WriteAll(diagnostics_, DiagnosticLine(gio_.Error()));  // nowhere left to tell
    return std::nullopt;
  }
  // May be null, which is not yet a failure: Xfce's helper can still supply a program.
  AppInfoPointer info(gio->app_info_get_default_for_uri_scheme(kMailtoScheme),
                      GObjectRelease(*gio));
  const std::string desktops = Variable("XDG_CURRENT_DESKTOP").value_or("");
  const XdgFolders folders = XdgFoldersFrom([this](const char* name) { return Variable(name); });
  // A copy, empty when there is no default or it has no id. It goes on naming GIO's default even
  // if `info` is replaced below.
  const std::string id =
      info && gio->app_info_get_id(info.get()) ? gio->app_info_get_id(info.get()) : "";
  // Read before the desktop is considered, because the wrapper is recognised by these words in
  // sessions other than Xfce too.
  const std::vector<std::string> words =
      info ? CommandWords(*gio, info.get()) : std::vector<std::string>{};
  if (SessionIs(desktops, "XFCE") || IsXfceMailReaderWrapper(id, words)) {
    // Xfce's settings show its helper; a helper we have no route for goes through the wrapper.
    std::optional<std::string> program =
        XfceMailReader(folders, ReadConfigFile, [gio](const std::string& name) {
          // The found path is allocated by GIO. Just whether there is one matters, so it is freed
          // at once; freeing null does nothing.
          char* found = gio->find_program_in_path(name.c_str());
          const bool onPath = found != nullptr;
          gio->free(found);
          return onPath;
        });
    // Compares addresses, not contents: the question is whether the lookup returned that very
    // fallback object.
    if (program && &ClientForProgram(*program) != &kOtherMailClient) {
      // Started by our own route: the entry is never launched.
      return MailtoHandler{id, {*program}, *program};
    }
  }
  // With no default from GIO this step is skipped, and the search ends in the message below.
  if (info && SessionIs(desktops, "KDE")) {
    std::vector<MimeappsFile> files;
    // A non-const reference, so that the path can be moved along with its content. Files that
    // cannot be read are left out and the others keep their order.
    for (std::string& path : MimeappsFiles(folders, desktops)) {
      if (std::optional<std::string> content = ReadConfigFile(path)) {
        files.push_back(MimeappsFile{std::move(path), std::move(*content)});
      }
    }
    // A default the files declare is kept. Otherwise the ranked handler replaces it, and when the
    // ranking finds none GIO's default stays.
    if (!IsDeclaredDefault(files, id)) {
      if (AppInfoPointer ranked = KdeRankedHandler(*gio, files)) info = std::move(ranked);
    }
  }
  if (!info) {
    // The box says only that the mail was not sent: this line says why. A line that cannot be
    // written has nowhere left to tell.
    (void)WriteAll(diagnostics_,
                   DiagnosticLine(Filled(Translated(kNoHandlerText), {kSetHandlerCommand})));
    return std::nullopt;
  }
  // The entry is asked afresh from here on, since `id` and `words` may describe the one that was
  // replaced. The strings are copied because `info` is released on return.
  MailtoHandler handler;
  if (const char* entryId = gio->app_info_get_id(info.get())) handler.entryId = entryId;
  if (const char* name = gio->app_info_get_name(info.get())) handler.name = name;
  handler.commandWords = CommandWords(*gio, info.get());
  if (const char* executable = gio->app_info_get_executable(info.get())) {
    handler.executable = executable;
  }
  // These keys exist for desktop entries alone; for another kind of handler the window and Flatpak
  // id keep their defaults.
  if (GDesktopAppInfo* entry = gio->AsDesktopAppInfo(info.get())) {
    if (gio->desktop_app_info_get_boolean(entry, "Terminal")) {
      handler.window = HandlerWindow::kTerminal;
    }
    // Unlike the id, name and executable above, which the entry lends, this string is ours to
    // free.
    if (char* flatpak = gio->desktop_app_info_get_string(entry, "X-Flatpak")) {
      handler.flatpakId = flatpak;
      gio->free(flatpak);
    }
  }
  return handler;
}

// The client brings its own toolkit: what Qt has or is told does not matter to it.
bool RealDesktopSystem::CanOpenWindows() { return SessionDisplayAnswers(); }

// Empty when the folder cannot be named, for example because it was deleted.
std::string RealDesktopSystem::CurrentDirectory() {
  std::string buffer(kFirstDirectoryBufferSize, '\0');
  // ERANGE means that the buffer is too short: 4096 bytes become 8192, then 16384, until the path
  // fits.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the unused zero bytes: "/home" in a buffer of 4096 ends up 5 long.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// Tells unset from empty: no value for the first, an empty string for the second. The copy stays
// valid if the environment changes later.
std::optional<std::string> RealDesktopSystem::Variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

namespace {
// Returns false so that callers can fail in one statement. It reads errno, so no other system call
// may come between the failure and this.
bool Fail(std::string* error) {
  *error = ErrnoText(errno);
  return false;
}
}  // namespace

// Follows links and judges their target. `status` is written on success alone; devices, FIFOs and
// sockets come out as kOther.
bool RealDesktopSystem::Stat(const std::string& path, FileStatus* status, std::string* error) {
  struct stat found;
  if (::stat(path.c_str(), &found) != 0) return Fail(error);
  status->type = S_ISREG(found.st_mode)   ? FileType::kRegular
                 : S_ISDIR(found.st_mode) ? FileType::kFolder
                                          : FileType::kOther;
  status->bytes = static_cast<std::uint64_t>(found.st_size);
  return true;
}

// A folder that may be searched passes as well; Stat is what tells it from a program.
bool RealDesktopSystem::MayExecute(const std::string& path, std::string* error) {
  return ::access(path.c_str(), X_OK) == 0 || Fail(error);
}

bool RealDesktopSystem::RealPath(const std::string& path, std::string* canonical,
                                 std::string* error) {
  // Given null, realpath allocates the result itself, which is why it is freed below. A path with
  // a missing part fails.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Fail(error);
  *canonical = resolved;
  std::free(resolved);
  return true;
}

// On success the caller owns the descriptor and gives it back through CloseFile. For kRead it can
// be read; for another use it stays an O_PATH one, which names the file but gives no access to its
// bytes.
bool RealDesktopSystem::OpenFile(const std::string& path, FileUse use, OpenedFile* file,
                                 std::string* error) {
  // Found without being opened for reading: opening a device or a FIFO can act on it, or wait.
  OwnedDescriptor opened(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!opened.IsOpen()) return Fail(error);
  struct stat found;
  if (::fstat(opened.Get(), &found) != 0) return Fail(error);
  // CopyFile later holds the content to this size, so it comes from the descriptor and not from a
  // second look at the path.
  const auto bytes = static_cast<std::uint64_t>(found.st_size);
  // Success, although nothing stays open: the type tells the caller what was found, with -1 as
  // descriptor and no real path.
  if (!S_ISREG(found.st_mode)) {
    *file =
        OpenedFile{-1, {S_ISDIR(found.st_mode) ? FileType::kFolder : FileType::kOther, bytes}, {}};
    return true;
  }
  std::string realPath;
  if (!DescriptorPath(opened.Get(), &realPath, error)) return false;
  if (use == FileUse::kRead) {
    // The file that was found and judged, opened for reading through its descriptor: the path
    // is not walked again.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(opened.Get());
    OwnedDescriptor readable(
        ::open(byDescriptor.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // Read permission is first tested here, because O_PATH does not ask for it: a file can be
    // found above and still be refused now.
    if (!readable.IsOpen()) return Fail(error);
    opened = std::move(readable);
  }
  *file = OpenedFile{opened.Release(), {FileType::kRegular, bytes}, std::move(realPath)};
  return true;
}

// Takes the -1 that OpenFile gives for folders and devices, and then does nothing.
void RealDesktopSystem::CloseFile(const OpenedFile& file) {
  if (file.descriptor >= 0) (void)CloseDescriptor(file.descriptor);
}

std::string RealDesktopSystem::ReadStart(const std::string& path, std::size_t bytes) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  const OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.IsOpen()) return {};
  std::string start(bytes, '\0');
  const ssize_t got =
      RetryOnInterrupt([&] { return ::read(file.Get(), start.data(), start.size()); });
  // One read, so the result may be shorter than asked: 512 bytes wanted from a file of 100 give
  // 100. An error gives an empty string, like an empty file.
  start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return start;
}

bool RealDesktopSystem::Launch(std::span<const std::string> argv,
                               std::span<const std::string> settings, std::string* error) {
  return LaunchDetached(argv, settings, error);
}

bool RealDesktopSystem::LaunchThroughEntry(const MailtoHandler& handler, const std::string& uri,
                                           std::string* error) {
  const GioFunctions* gio = gio_.Functions();
  if (gio == nullptr) {
    *error = gio_.Error();
    return false;
  }
  // Looked up again by id, as the handler holds just strings; null when the entry is gone by now.
  DesktopAppInfoPointer info(gio->desktop_app_info_new(handler.entryId.c_str()),
                             GObjectRelease(*gio));
  if (!info) {
    *error = Translated("its desktop entry cannot be read");
    return false;
  }
  // A list of one on the stack: its links are null and its data borrows the text of `uri`, so
  // nothing here is to be freed.
  GList uris{};
  uris.data = const_cast<char*>(uri.c_str());
  return LaunchDesktopEntry(*gio, info.get(), &uris, nullptr, error);
}

namespace {
// How long files stay for a client that has not read them yet (a question it asks first).
constexpr int kFileLimitSeconds = 3600;
// Older hand-off folders outlived their watcher's time limit: their run died before it had one.
constexpr int kAbandonedAfterSeconds = 2 * kFileLimitSeconds;
}  // namespace

bool RealDesktopSystem::CreatePrivateFolder(std::string* folder, std::string* error) {
  // The namespace is needed: the bare name would mean this method. The same holds for the other
  // forwarding calls.
  if (!mailprep::CreatePrivateFolder(kAbandonedAfterSeconds, folder, error)) return false;
  // Entered whatever WatchReads returns, because ExportToFlatpak recognises private folders by the
  // keys of this map.
  watches_[*folder] = OwnedDescriptor(WatchReads(*folder));
  return true;
}

bool RealDesktopSystem::WritePrivateFiles(std::span<const ComposeFile> files, std::string* error) {
  return mailprep::WritePrivateFiles(files, error);
}

void RealDesktopSystem::RemovePrivateFolder(const std::string& folder,
                                            std::span<const ComposeFile> files) {
  // A folder unknown to the maps does no harm here: there is nothing to erase and no document to
  // delete.
  watches_.erase(folder);
  mailprep::RemovePrivateFolder(folder, files);
  DeleteDocuments(TakeDocuments(folder));
}

bool RealDesktopSystem::FilesWereRead(const std::string& folder,
                                      std::span<const ComposeFile> files) {
  auto watch = watches_.find(folder);
  // No watch means no evidence, so the answer is false, also after RemoveWhenRead has taken the
  // watch.
  if (watch == watches_.end()) return false;
  std::vector<std::string> paths;
  for (const ComposeFile& file : files) paths.push_back(file.path);
  return WereRead(watch->second.Get(), paths);
}

void RealDesktopSystem::RemoveWhenRead(const std::string& folder,
                                       std::span<const ComposeFile> files) {
  int watch = -1;
  if (auto found = watches_.find(folder); found != watches_.end()) {
    // Released before the erase, which would otherwise close the descriptor that the watcher is
    // about to be given.
    watch = found->second.Release();
    watches_.erase(found);
  }
  // Taken before the outcome is known, since both outcomes need them: the watcher receives them,
  // or they are deleted below.
  std::vector<std::string> documents = TakeDocuments(folder);
  if (!mailprep::RemoveWhenRead(watch, folder, files, documents, kFileLimitSeconds)) {
    // No watcher: better gone at once than left behind for good.
    mailprep::RemovePrivateFolder(folder, files);
    DeleteDocuments(documents);
  }
}

std::vector<std::string> RealDesktopSystem::TakeDocuments(const std::string& folder) {
  std::vector<std::string> taken;
  if (auto found = documents_.find(folder); found != documents_.end()) {
    // Moved out and erased, so that a second call for the folder finds nothing and no document is
    // deleted twice.
    taken = std::move(found->second);
    documents_.erase(found);
  }
  return taken;
}

void RealDesktopSystem::DeleteDocuments(std::span<const std::string> documents) {
  // An empty list does not ask for GIO at all.
  const GioFunctions* gio = documents.empty() ? nullptr : gio_.Functions();
  if (gio == nullptr) return;
  for (const std::string& document : documents) {
    // The app id can stay empty: with `true` the document itself is deleted, for which no app is
    // named.
    mailprep::WithdrawFromFlatpak(*gio, {}, PortalGrant{document, true});
  }
}

RunningInstance RealDesktopSystem::ClientInstance(std::string_view socketStem) {
  const GioFunctions* gio = gio_.Functions();
  // Not the same as finding no instance: without GIO there was no way to ask.
  if (gio == nullptr) return RunningInstance::kUnknown;
  return mailprep::ClientInstance(*gio, socketStem);
}

bool RealDesktopSystem::StandardInputIsTerminal() { return mailprep::StandardInputIsTerminal(); }

ForegroundRun RealDesktopSystem::RunInForeground(std::span<const std::string> argv,
                                                 std::span<const std::string> settings,
                                                 std::string* error) {
  return mailprep::RunInForeground(argv, settings, error);
}

bool RealDesktopSystem::LaunchInTerminal(std::span<const std::string> argv,
                                         std::span<const std::string> settings,
                                         std::string* error) {
  const GioFunctions* gio = gio_.Functions();
  if (gio == nullptr) {
    *error = gio_.Error();
    return false;
  }
  return LaunchInDesktopTerminal(*gio, argv, settings, error);
}

// The descriptor in `file` is only borrowed and remains open for the caller; the export works on a
// duplicate.
bool RealDesktopSystem::ExportToFlatpak(const std::string& appId, const OpenedFile& file,
                                        std::string* appPath, PortalGrant* added,
                                        std::string* error) {
  const GioFunctions* gio = gio_.Functions();
  if (gio == nullptr) {
    *error = gio_.Error();
    return false;
  }
  if (!mailprep::ExportToFlatpak(*gio, appId, file.descriptor, appPath, added, error)) {
    return false;
  }
  // A file of a private folder goes with its document, whoever removes it. The descriptor
  // names the file without links, so the folder is compared the same way.
  for (const auto& [folder, watch] : watches_) {
    // The slash added below keeps similar names apart: for "/tmp/a" the file "/tmp/a/1.eml"
    // matches and "/tmp/ab/1.eml" does not. A folder that cannot be resolved is passed over
    // without failing the export.
    std::string canonical;
    std::string ignored;
    // Only a document this export made: one that was there before is not ours to delete.
    if (added->addedDocument && RealPath(folder, &canonical, &ignored) &&
        file.realPath.starts_with(canonical + "/")) {
      // Filed under the name the caller uses, not the canonical one, since TakeDocuments looks it
      // up by that name.
      documents_[folder].push_back(added->documentId);
    }
  }
  return true;
}

void RealDesktopSystem::WithdrawFromFlatpak(const std::string& appId, const PortalGrant& added) {
  if (const GioFunctions* gio = gio_.Functions()) mailprep::WithdrawFromFlatpak(*gio, appId, added);
}

namespace {
// How long copies stay in a sandbox's folder: a draft may be sent weeks later.
constexpr int kSandboxCopyDays = 30;
}  // namespace

bool RealDesktopSystem::CopyForSandbox(const std::string& folder, std::span<const FileToCopy> files,
                                       std::vector<std::string>* copies, std::string* error) {
  return mailprep::CopyForSandbox(folder, files, kSandboxCopyDays, copies, error);
}

}  // namespace mailprep
