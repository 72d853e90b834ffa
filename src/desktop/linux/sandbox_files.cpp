/*
 * Gives a sandboxed client access to files in one of two ways, which share no state: an export
 * through the document portal, or copies in a folder the sandbox can see. ExportToFlatpak asks the
 * portal what is already there before it adds anything, so that its PortalGrant holds just what
 * the call changed, and WithdrawFromFlatpak later undoes that. CopyForSandbox makes a new folder
 * for each call and removes it whole when one file fails. Portal calls are synchronous and block
 * until the answer or a timeout.
 */
#include "desktop/linux/sandbox_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/path_name.h"
#include "base/system_call_posix.h"
#include "base/write_all.h"
#include "desktop/linux/private_files.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Documents";
constexpr char kPortalPath[] = "/org/freedesktop/portal/documents";
constexpr char kPortalInterface[] = "org.freedesktop.portal.Documents";
// AddFull's flags: the same document for the same file, kept when the portal restarts.
constexpr guint32 kReuseExisting = 1 << 0;
// Combined with the flag above this sends 1 | 2 = 3.
constexpr guint32 kPersistent = 1 << 1;
// The ids of the documents, one for each file sent, then a table of extra values that is not used
// here.
constexpr char kAddFullReply[] = "(asa{sv})";
constexpr char kOurFolder[] = "/mailprep";
// mkdtemp replaces the six X. The part before them must match the prefix given to
// RemoveOldFolders, or old copies would stay.
constexpr char kCopyFolderPattern[] = "files-XXXXXX";
constexpr mode_t kSandboxFolderMode = 0755;  // as snapd makes ~/snap/NAME/common
constexpr long kSecondsPerDay = 24L * 60 * 60;
constexpr std::size_t kCopyBufferBytes = 1 << 16;

// Reads errno, so it has to come straight after the call that failed.
bool Fail(std::string* error, const std::string& what) {
  *error = ErrnoText(what, errno);
  return false;
}

// Every missing folder of `path`, made with `mode`.
bool MakeFolders(const std::string& path, mode_t mode, std::string* error) {
  // The search starts at 1 to pass over the leading slash. "/a/b" makes "/a", then finds no
  // further slash, so substr takes the whole path and makes "/a/b". The return in that round comes
  // before slash + 1 could wrap around.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return Fail(error, folder);
    if (slash == std::string::npos) return true;
  }
}

// Exactly the bytes the file had when it was opened, read from its descriptor: a file that has
// grown or shrunk since is refused, never copied in part or without end.
bool CopyFile(const OpenedFile& from, const std::string& to, std::string* error) {
  // O_EXCL fails on a name that exists, so a copy does not overwrite another file.
  OwnedDescriptor out(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (!out.IsOpen()) return Fail(error, to);
  std::string buffer(kCopyBufferBytes, '\0');
  bool copied = true;
  // With 100000 bytes the rounds ask for 65536, 34465 and 1 and get 65536, 34464 and 0, which ends
  // the copy. An empty file asks for 1, gets 0 and is done.
  for (std::uint64_t done = 0;;) {
    // One byte past the end asked for too: the end must still be there.
    std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), from.status.bytes - done + 1));
    // pread leaves the descriptor's own position alone, so the same open file can be copied again
    // from its start.
    ssize_t got = RetryOnInterrupt(
        [&] { return ::pread(from.descriptor, buffer.data(), wanted, static_cast<off_t>(done)); });
    if (got < 0) {
      copied = Fail(error, from.realPath);
      break;
    }
    if (got == 0 && done == from.status.bytes) break;
    // Nothing read before the end means the file shrank; a byte beyond it means it grew. As `done`
    // never passes the size, the subtraction above cannot wrap.
    if (got == 0 || done + static_cast<std::uint64_t>(got) > from.status.bytes) {
      *error = from.realPath + ": " + Translated("the file changed while it was copied");
      copied = false;
      break;
    }
    // Written after the check, so the extra byte never reaches the copy.
    if (int failure = WriteAll(out.Get(), std::string_view(buffer.data(), got)); failure != 0) {
      *error = ErrnoText(to, failure);
      copied = false;
      break;
    }
    done += static_cast<std::uint64_t>(got);
  }
  // Closing can report a write error that came late. It is done in either case, but an earlier
  // error keeps its message.
  if (int failure = out.Close(); failure != 0 && copied) {
    *error = ErrnoText(to, failure);
    copied = false;
  }
  return copied;
}

// A call to the document portal without descriptors; its reply, or null.
GVariant* CallPortal(const GioFunctions& gio, GDBusConnection* bus, const char* method,
                     GVariant* parameters, const char* replyType) {
  // The call takes over the floating `parameters`, so callers do not release them; the reply is
  // theirs to unref. A reply of another type than `replyType` counts as a failure. The cast works
  // because a GVariantType is its signature text.
  return gio.dbus_connection_call_with_unix_fd_list_sync(
      bus, kPortalName, kPortalPath, kPortalInterface, method, parameters,
      reinterpret_cast<const GVariantType*>(replyType), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr, nullptr, nullptr);
}

// What an export of `path` to `appId` would add: the document, or only the right to read the
// one there. Nothing when the portal cannot say: what may have been there is never taken back.
std::optional<PortalGrant> WhatExportWouldAdd(const GioFunctions& gio, GDBusConnection* bus,
                                              const std::string& appId, const std::string& path) {
  GVariant* found = CallPortal(gio, bus, "Lookup", gio.variant_new("(^ay)", path.c_str()), "(s)");
  if (found == nullptr) return std::nullopt;
  gchar* id = nullptr;
  gio.variant_get(found, "(s)", &id);
  gio.variant_unref(found);
  std::string existing = id != nullptr ? id : "";
  gio.free(id);
  // No document yet: the export will make one, and its id is known only from the reply.
  if (existing.empty()) return PortalGrant{"", true};
  GVariant* info =
      CallPortal(gio, bus, "Info", gio.variant_new("(s)", existing.c_str()), "(aya{sas})");
  if (info == nullptr) return std::nullopt;
  GVariant* apps = nullptr;
  // The null skips the path. The table of apps comes with a reference of its own, released below.
  gio.variant_get(info, "(^ay@a{sas})", nullptr, &apps);
  bool readable = false;
  const gchar** rights = nullptr;
  // The array is allocated but its strings still belong to `apps`, so the array alone is freed,
  // and before `apps`. An app without an entry leaves `readable` false.
  if (apps != nullptr && gio.variant_lookup(apps, appId.c_str(), "^a&s", &rights)) {
    for (const gchar** right = rights; right != nullptr && *right != nullptr; ++right) {
      if (std::strcmp(*right, "read") == 0) readable = true;
    }
    gio.free(rights);
  }
  if (apps != nullptr) gio.variant_unref(apps);
  gio.variant_unref(info);
  // The app could read it already, so there is nothing to take back: an empty id makes
  // WithdrawFromFlatpak return at once.
  if (readable) return PortalGrant{};
  return PortalGrant{existing, false};
}

}  // namespace

bool DescriptorPath(int descriptor, std::string* path, std::string* error) {
  std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  std::string target(PATH_MAX, '\0');
  ssize_t got = ::readlink(link.c_str(), target.data(), target.size());
  if (got < 0) return Fail(error, link);
  // readlink writes no terminating zero; its count is the length.
  target.resize(static_cast<std::size_t>(got));
  if (!target.starts_with('/')) {  // "pipe:[...]", "anon_inode:..."
    // No call failed here, so errno is set by hand for Fail to report.
    errno = ENOENT;
    return Fail(error, link);
  }
  *path = std::move(target);
  return true;
}

bool ExportToFlatpak(const GioFunctions& gio, const std::string& appId, int descriptor,
                     std::string* appPath, PortalGrant* added, std::string* error) {
  *added = PortalGrant{};
  // The portal names the document by the file the descriptor reads, as the kernel names it.
  std::string path;
  if (!DescriptorPath(descriptor, &path, error)) return false;
  // The descriptor list closes what it is given, and the caller's descriptor must stay open.
  OwnedDescriptor copy(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  if (!copy.IsOpen()) return Fail(error, path);
  GError* failure = nullptr;
  GDBusConnection* bus = gio.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (bus == nullptr) {
    *error = TakeErrorText(gio, &failure, Translated("no session bus"));
    return false;
  }
  // Has to be asked before AddFull: afterwards the document would be there in any case.
  const std::optional<PortalGrant> adds = WhatExportWouldAdd(gio, bus, appId, path);
  // Given up only now, after the last early return; until here `copy` closes it by itself.
  const int fd = copy.Release();
  GUnixFDList* fds = gio.unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  // Not a descriptor but an index into the list sent along: 0 is its first and only one.
  const gint32 handle = 0;
  GVariant* handles = gio.variant_new_fixed_array(G_VARIANT_TYPE_HANDLE, &handle, 1, sizeof handle);
  const gchar* const permissions[] = {"read", nullptr};
  GVariant* parameters = gio.variant_new("(@ahus^as)", handles, kReuseExisting | kPersistent,
                                         appId.c_str(), permissions);
  GVariant* reply = gio.dbus_connection_call_with_unix_fd_list_sync(
      bus, kPortalName, kPortalPath, kPortalInterface, "AddFull", parameters,
      reinterpret_cast<const GVariantType*>(kAddFullReply), G_DBUS_CALL_FLAGS_NONE, -1, fds,
      nullptr, nullptr, &failure);
  // Closes the duplicate on our side.
  gio.object_unref(fds);
  gio.object_unref(bus);
  if (reply == nullptr) {
    *error = TakeErrorText(gio, &failure, Translated("no answer"));
    return false;
  }
  gchar** ids = nullptr;
  GVariant* extra = nullptr;
  gio.variant_get(reply, "(^as@a{sv})", &ids, &extra);
  // An answer without an id, or with an empty one, counts as a failed export.
  bool exported = ids != nullptr && ids[0] != nullptr && ids[0][0] != '\0';
  // For user 1000, id "ab12" and "letter.eml" the app sees /run/user/1000/doc/ab12/letter.eml. If
  // the portal could not say what was there before, the export still succeeds and `added` stays
  // empty.
  if (exported) {
    *appPath = "/run/user/" + std::to_string(::getuid()) + "/doc/" + ids[0] + "/" +
               std::string(LastPathComponent(path));
    // The document the portal answers with is the one taken back, whatever Lookup saw.
    if (adds && (adds->addedDocument || adds->documentId == ids[0])) {
      *added = PortalGrant{ids[0], adds->addedDocument};
    }
  } else {
    *error = Translated("the portal gave no document");
  }
  gio.strfreev(ids);
  gio.variant_unref(extra);
  gio.variant_unref(reply);
  return exported;
}

void WithdrawFromFlatpak(const GioFunctions& gio, const std::string& appId,
                         const PortalGrant& added) {
  if (added.documentId.empty()) return;
  GDBusConnection* bus = gio.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  const gchar* const read[] = {"read", nullptr};
  // A document we made is deleted for all apps. One that was there before loses only this app's
  // right to read. Failures are not reported.
  GVariant* reply =
      added.addedDocument
          ? CallPortal(gio, bus, "Delete", gio.variant_new("(s)", added.documentId.c_str()), "()")
          : CallPortal(gio, bus, "RevokePermissions",
                       gio.variant_new("(ss^as)", added.documentId.c_str(), appId.c_str(), read),
                       "()");
  if (reply != nullptr) gio.variant_unref(reply);
  gio.object_unref(bus);
}

bool CopyForSandbox(const std::string& sandboxFolder, std::span<const FileToCopy> files,
                    int keepDays, std::vector<std::string>* copies, std::string* error) {
  if (!MakeFolders(sandboxFolder, kSandboxFolderMode, error)) return false;
  std::string base = sandboxFolder + kOurFolder;
  // An existing folder is fine, as earlier calls made it; the check below then makes sure whose it
  // is.
  if (::mkdir(base.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return Fail(error, base);
  if (!IsOwnFolder(base, FolderRights::kAny)) {
    *error = Filled(Translated("%1 is not a folder of the user's"), {base});
    return false;
  }
  // 30 days come to 30 * 86400 = 2592000 seconds. This runs before the new folder is made.
  RemoveOldFolders(base, "files-", static_cast<long long>(keepDays) * kSecondsPerDay);
  std::string folder = base + "/" + kCopyFolderPattern;
  // Writes the name it chose into `folder`, which the paths below are built from.
  if (::mkdtemp(folder.data()) == nullptr) return Fail(error, folder);
  // Kept apart until all files are copied, so a failure leaves `copies` untouched.
  std::vector<std::string> made;
  for (std::size_t index = 0; index < files.size(); ++index) {
    // A folder each: two files of the same name keep it.
    std::string own = folder + "/" + std::to_string(index + 1);
    std::string copy = own + "/" + files[index].name;
    bool copied = ::mkdir(own.c_str(), kPrivateFolderMode) == 0
                      ? CopyFile(*files[index].file, copy, error)
                      : Fail(error, own);
    if (!copied) {
      // Takes an error code so that a failed removal neither throws nor replaces the reason
      // already in `error`.
      std::error_code ignored;
      (void)std::filesystem::remove_all(folder, ignored);
      return false;
    }
    made.push_back(std::move(copy));
  }
  *copies = std::move(made);
  return true;
}

}  // namespace mailprep
