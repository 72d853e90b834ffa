#pragma once

// Which mail client a desktop's own settings show, where that is not GIO's default mailto
// handler: Xfce keeps its choice in helpers.rc, and KDE ranks the handlers itself when no
// default is set. Pure: the files arrive through a reading seam, PATH through a finding one.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mailprep {

inline constexpr char kMailtoType[] = "x-scheme-handler/mailto";

// The value of `key` in `group` of a key file (desktop entry, mimeapps.list, helpers.rc; the
// empty group is what comes before the first header), as the last such line writes it, without
// the blanks around "="; none when it is absent.
std::optional<std::string> KeyFileValue(std::string_view content, std::string_view group,
                                        std::string_view key);
// A ";"-separated list of a key file, empty items left out.
std::vector<std::string> KeyFileList(std::string_view value);

// Whether XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "KDE", "XFCE") names `desktop`, in any case.
bool SessionIs(std::string_view currentDesktops, std::string_view desktop);

// The XDG base folders, each variable's default taken when it is unset or empty.
struct XdgFolders {
  std::string configHome;
  std::vector<std::string> configDirs;
  std::string dataHome;
  std::vector<std::string> dataDirs;
};
XdgFolders XdgFoldersFrom(const std::function<std::optional<std::string>(const char*)>& variable);

// A whole file's content, none when it cannot be read.
using ReadFileFunction = std::function<std::optional<std::string>(const std::string& path)>;
// Whether a program name is found on PATH.
using FindProgramFunction = std::function<bool(const std::string& name)>;

// Xfce's preferred mail reader as exo-open starts it: the MailReader helper id from
// xfce4/helpers.rc (the config home, then each config dir: the first that sets it), its
// xfce4/helpers/ID.desktop (the data home, then each data dir: the first that exists), and of
// its X-XFCE-Binaries the first on PATH. None when any step finds nothing, or the entry is no
// mail reader helper.
std::optional<std::string> XfceMailReader(const XdgFolders& folders, const ReadFileFunction& read,
                                          const FindProgramFunction& find);

// Whether a handler is Xfce's own wrapper, which starts the preferred mail reader by exo-open.
bool IsXfceMailReaderWrapper(std::string_view entryId, std::span<const std::string> commandWords);

// The mimeapps.list files in GLib's order, most important first: in each of the config home,
// the config dirs, the data home's and data dirs' "applications", first each desktop's own
// DESKTOP-mimeapps.list (lower case), then mimeapps.list.
std::vector<std::string> MimeappsFiles(const XdgFolders& folders, std::string_view currentDesktops);

struct MimeappsFile {
  std::string path;
  std::string content;
};

// Whether a [Default Applications] entry for mailto names `entryId`: the handler is there by
// the user's or the system's choice, not by GIO's fallback order.
bool IsDeclaredDefault(std::span<const MimeappsFile> files, std::string_view entryId);

// A handler of mailto as KDE offers it.
struct HandlerOffer {
  std::string entryId;
  int initialPreference = 1;  // the entry's InitialPreference, as KService reads it
};

// The handler KDE's KApplicationTrader prefers. The files (MimeappsFiles' order) rank the entries
// they name: from the least important file up, each file's base rank 50 over the one before,
// from 1000; in a file, [Added Associations] from its base down, [Default Applications] from 25
// over it, [Removed Associations] taking an entry away (neither in a desktop's own file). An
// offer's rank is the greatest of those and its InitialPreference; ties keep the offers' order.
std::optional<std::string> KdePreferredHandler(std::span<const MimeappsFile> files,
                                               std::span<const HandlerOffer> offers);

}  // namespace mailprep
