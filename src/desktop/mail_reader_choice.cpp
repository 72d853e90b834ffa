/*
 * Answers three questions about mailto handling from key file text: which program Xfce's helper
 * settings name, which mimeapps.list paths matter and in what order, and which offered handler
 * KDE's ranking picks. Every answer rests on one small line parser, whose values are then split
 * into lists at semicolons. The folders worked out from the XDG variables feed both the Xfce
 * lookup and the path list. That list runs from most to least important, and the KDE ranking walks
 * it backwards, so a caller must keep the order when it loads the contents.
 */
#include "desktop/mail_reader_choice.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/ascii_case.h"
#include "base/path_name.h"
#include "base/split_at.h"

namespace mailprep {
namespace {

// No '\n' here, since lines are already cut at it; '\r' lets files with CRLF line ends parse
// alike.
constexpr std::string_view kBlanks = " \t\r";
constexpr int kBaseRank = 1000;         // KMimeAssociations' start
constexpr int kRankPerFile = 50;        // each more important file's step
// Half a file's step, so a file's defaults start above its own added entries and below the next
// file's: 1000 and 1025, then 1050 and 1075.
constexpr int kDefaultsOverAdded = 25;  // [Default Applications] over [Added Associations]
constexpr char kMailReaderKey[] = "MailReader";
constexpr char kHelperType[] = "X-XFCE-Helper";
constexpr std::string_view kXfceWrappers[] = {"xfce4-mail-reader.desktop",
                                              "exo-mail-reader.desktop"};

std::string_view Trimmed(std::string_view text) {
  std::size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

std::vector<std::string> Folders(const std::optional<std::string>& value,
                                 std::string_view fallback) {
  // Unset and empty both take the fallback, but a value holding only relative folders gives an
  // empty list.
  std::string_view list = value && !value->empty() ? std::string_view(*value) : fallback;
  std::vector<std::string> folders;
  for (std::string_view folder : SplitAt(list, ':')) {
    // GLib skips relative entries: they would depend on the current folder.
    if (folder.starts_with('/')) folders.emplace_back(folder);
  }
  return folders;
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = FoldAsciiCase(c);
  return lowered;
}

bool IsDesktopOwnFile(const std::string& path) {
  return LastPathComponent(path) != "mimeapps.list";
}

}  // namespace

// One pass over views into `content`; only the result is copied. `current` starts empty, which is
// how the empty group matches the lines before the first header.
std::optional<std::string> KeyFileValue(std::string_view content, std::string_view group,
                                        std::string_view key) {
  std::optional<std::string> value;
  std::string_view current;
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    std::string_view line = Trimmed(content.substr(0, end));
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with('[') && line.ends_with(']')) {
      current = line.substr(1, line.size() - 2);
      continue;
    }
    // The first '=' divides the line, so a value may itself contain '='.
    std::size_t equals = line.find('=');
    if (current != group || equals == std::string_view::npos) continue;
    if (Trimmed(line.substr(0, equals)) == key) value = Trimmed(line.substr(equals + 1));
  }
  return value;
}

std::vector<std::string> KeyFileList(std::string_view value) {
  std::vector<std::string> items;
  for (std::string_view field : SplitAt(value, ';')) {
    if (std::string_view item = Trimmed(field); !item.empty()) items.emplace_back(item);
  }
  return items;
}

bool SessionIs(std::string_view currentDesktops, std::string_view desktop) {
  if (currentDesktops.empty()) return false;  // no session, not one of no name
  for (std::string_view current : SplitAt(currentDesktops, ':')) {
    if (EqualsIgnoringAsciiCase(current, desktop)) return true;
  }
  return false;
}

XdgFolders XdgFoldersFrom(const std::function<std::optional<std::string>(const char*)>& variable) {
  std::string home = variable("HOME").value_or("");
  // A relative value counts as unset, like the relative entries dropped from the folder lists.
  auto single = [&](const char* name, const std::string& fallback) {
    std::optional<std::string> value = variable(name);
    return value && value->starts_with('/') ? *value : fallback;
  };
  return XdgFolders{single("XDG_CONFIG_HOME", home + "/.config"),
                    Folders(variable("XDG_CONFIG_DIRS"), "/etc/xdg"),
                    single("XDG_DATA_HOME", home + "/.local/share"),
                    Folders(variable("XDG_DATA_DIRS"), "/usr/local/share/:/usr/share/")};
}

std::optional<std::string> XfceMailReader(const XdgFolders& folders, const ReadFileFunction& read,
                                          const FindProgramFunction& find) {
  // helpers.rc is read merged, the user's keys over the system's.
  std::optional<std::string> id;
  std::vector<std::string> configs{folders.configHome};
  configs.insert(configs.end(), folders.configDirs.begin(), folders.configDirs.end());
  for (const std::string& folder : configs) {
    if (std::optional<std::string> content = read(folder + "/xfce4/helpers.rc")) {
      // A file without the key leaves `id` unset and the search goes on. "MailReader=" with
      // nothing after it gives an empty string, which ends the search here and yields no reader
      // below.
      id = KeyFileValue(*content, "", kMailReaderKey);
      if (id) break;
    }
  }
  // The id becomes part of a file name, so a '/' in it could lead out of the helpers folder.
  if (!id || id->empty() || id->find('/') != std::string::npos) return std::nullopt;
  std::vector<std::string> datas{folders.dataHome};
  datas.insert(datas.end(), folders.dataDirs.begin(), folders.dataDirs.end());
  for (const std::string& folder : datas) {
    std::optional<std::string> entry = read(folder + "/xfce4/helpers/" + *id + ".desktop");
    if (!entry) continue;
    // The first entry found is the helper, valid or not, as in exo's lookup.
    constexpr char kGroup[] = "Desktop Entry";
    // An absent key compares unequal to any text, so an entry lacking either line is turned down
    // too.
    if (KeyFileValue(*entry, kGroup, "Type") != kHelperType ||
        KeyFileValue(*entry, kGroup, "X-XFCE-Category") != kMailReaderKey) {
      return std::nullopt;
    }
    // The list owns copies of its items, so it outlives the temporary string it was split from.
    for (const std::string& binary :
         KeyFileList(KeyFileValue(*entry, kGroup, "X-XFCE-Binaries").value_or(""))) {
      if (find(binary)) return binary;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

bool IsXfceMailReaderWrapper(std::string_view entryId, std::span<const std::string> commandWords) {
  if (std::find(std::begin(kXfceWrappers), std::end(kXfceWrappers), entryId) !=
      std::end(kXfceWrappers)) {
    return true;
  }
  // The size test must come first, as it guards the three lookups. Further words are allowed, and
  // exo-open may be given with its path.
  return commandWords.size() >= 3 && LastPathComponent(commandWords[0]) == "exo-open" &&
         commandWords[1] == "--launch" && commandWords[2] == kMailReaderKey;
}

std::vector<std::string> MimeappsFiles(const XdgFolders& folders,
                                       std::string_view currentDesktops) {
  std::vector<std::string> names;
  // "ubuntu:GNOME" gives ubuntu-mimeapps.list, gnome-mimeapps.list and then the plain
  // mimeapps.list, in each folder.
  for (std::string_view desktop : SplitAt(currentDesktops, ':')) {
    if (!desktop.empty()) names.push_back(Lowered(desktop) + "-mimeapps.list");
  }
  names.emplace_back("mimeapps.list");
  std::vector<std::string> dirs{folders.configHome};
  dirs.insert(dirs.end(), folders.configDirs.begin(), folders.configDirs.end());
  dirs.push_back(folders.dataHome + "/applications");
  for (const std::string& data : folders.dataDirs) dirs.push_back(data + "/applications");
  std::vector<std::string> files;
  for (const std::string& dir : dirs) {
    for (const std::string& name : names) {
      std::string path = dir;
      if (!path.ends_with('/')) path += '/';
      path += name;
      // A repeated path keeps its first, most important place. Listed twice, it would take two
      // steps in KDE's ranking and lift every file above it by 50.
      if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
    }
  }
  return files;
}

bool IsDeclaredDefault(std::span<const MimeappsFile> files, std::string_view entryId) {
  return std::any_of(files.begin(), files.end(), [&](const MimeappsFile& file) {
    std::vector<std::string> defaults =
        KeyFileList(KeyFileValue(file.content, "Default Applications", kMailtoType).value_or(""));
    return std::find(defaults.begin(), defaults.end(), entryId) != defaults.end();
  });
}

std::optional<std::string> KdePreferredHandler(std::span<const MimeappsFile> files,
                                               std::span<const HandlerOffer> offers) {
  std::set<std::string> known;
  for (const HandlerOffer& offer : offers) known.insert(offer.entryId);
  std::map<std::string, int> ranks;  // from the files
  std::set<std::string> removed;
  auto add = [&](const std::string& content, const char* group, int base) {
    int rank = base;
    for (const std::string& id :
         KeyFileList(KeyFileValue(content, group, kMailtoType).value_or(""))) {
      // An unknown id uses up no rank: with "x;a;b" and x not offered, a list starting at 1025
      // gives a 1025 and b 1024.
      if (!known.contains(id)) continue;  // KService counts only the entries it has
      auto [at, inserted] = ranks.emplace(id, rank);
      // Naming an entry again can raise its rank but not lower it.
      if (!inserted) at->second = std::max(at->second, rank);
      --rank;
    }
  };
  int base = kBaseRank;
  // From the least important file up. The base grows for a desktop's own file as well, though only
  // its defaults are read.
  for (auto file = files.rbegin(); file != files.rend(); ++file, base += kRankPerFile) {
    if (!IsDesktopOwnFile(file->path)) {
      add(file->content, "Added Associations", base);
      for (const std::string& id : KeyFileList(
               KeyFileValue(file->content, "Removed Associations", kMailtoType).value_or(""))) {
        // Drops what less important files and this file's added entries gave. This file's
        // defaults, read next, or a more important file can rank the entry again.
        ranks.erase(id);
        removed.insert(id);
      }
    }
    add(file->content, "Default Applications", base + kDefaultsOverAdded);
  }
  const HandlerOffer* best = nullptr;
  int bestRank = 0;
  for (const HandlerOffer& offer : offers) {
    auto ranked = ranks.find(offer.entryId);
    // A removal counts only while nothing has ranked the entry since; otherwise even a high
    // InitialPreference does not bring it back.
    if (ranked == ranks.end() && removed.contains(offer.entryId)) continue;
    // An entry no file names competes with its InitialPreference alone: 10 loses to a listed 1000,
    // while 2000 would win.
    int rank = ranked == ranks.end() ? offer.initialPreference
                                     : std::max(ranked->second, offer.initialPreference);
    // The null test lets the first remaining offer in even with a preference of 0 or less; the
    // strict comparison leaves a tie to the earlier offer.
    if (best == nullptr || rank > bestRank) {
      best = &offer;
      bestRank = rank;
    }
  }
  // Reached with no offers, or with every one of them removed.
  if (best == nullptr) return std::nullopt;
  return best->entryId;
}

}  // namespace mailprep
