/*
 * Judges the names and paths of sandboxed mail clients by their text alone, and words the messages
 * for files such a client cannot be given. The Flatpak checks accept or refuse a whole string,
 * while ReadSnapCommand also takes a command apart. The instance it yields, key included, is the
 * folder name that SnapReads and SnapCommonFolder put under the home folder's "snap", so both must
 * be given the same one. Homes and paths are compared as plain text, which is why they have to be
 * canonical beforehand.
 */
#include "desktop/sandbox.h"

#include <algorithm>
#include <cstddef>

#include "base/ascii_case.h"
#include "desktop/compose_request.h"
#include "desktop/compose_text.h"
#include "language/translation.h"

namespace mailprep {
namespace {

constexpr std::size_t kMaxAppIdBytes = 255;
constexpr std::size_t kMinAppIdElements = 3;
constexpr std::size_t kMaxSnapNameBytes = 40;
constexpr std::size_t kMaxInstanceKeyBytes = 10;

bool IsLowerOrDigit(char c) { return IsAsciiLower(c) || IsAsciiDigit(c); }

// snapd's rule: lower-case letters, digits and single inner '-', at least one letter.
bool IsSnapName(std::string_view name) {
  if (name.empty() || name.size() > kMaxSnapNameBytes) return false;
  if (name.front() == '-' || name.back() == '-' || name.find("--") != std::string_view::npos) {
    return false;
  }
  bool letter = false;
  for (char c : name) {
    if (!IsLowerOrDigit(c) && c != '-') return false;
    // Digits and '-' alone do not make a name: "7-2" is refused, "7-zip" is accepted.
    letter = letter || IsAsciiLetter(c);
  }
  return letter;
}

// Looser than IsSnapName: capitals, a double '-' and names without a letter pass, and there is no
// length limit.
bool IsSnapApplication(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-'; });
}

}  // namespace

bool IsFlatpakAppId(std::string_view id) {
  if (id.empty() || id.size() > kMaxAppIdBytes) return false;
  std::size_t elements = 0;
  // Walks the elements between dots. A dot at the end leaves an empty last element, which is
  // refused, as are a leading dot and two in a row. "org.example.my-app" passes with three
  // elements; "org.my-example.app" fails, since its '-' is not in the last one.
  for (std::size_t start = 0;;) {
    std::size_t end = id.find('.', start);
    bool last = end == std::string_view::npos;
    std::string_view element = id.substr(start, last ? std::string_view::npos : end - start);
    if (element.empty() || IsAsciiDigit(element.front())) return false;
    for (char c : element) {
      bool allowed = IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || (last && c == '-');
      if (!allowed) return false;
    }
    ++elements;
    if (last) break;
    start = end + 1;
  }
  return elements >= kMinAppIdElements;
}

bool IsFlatpakOptionValue(std::string_view value) {
  // A leading '-' would make the value read as another option.
  if (value.empty() || value.front() == '-') return false;
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;
  });
}

// "mail_two.compose" gives the instance "mail_two" and the application "compose"; "mail_two" alone
// gives the application "mail", without the key. Only the first dot divides, so a second one lands
// in the application's name and is refused there. The outputs are written only on success.
bool ReadSnapCommand(std::string_view command, std::string* instance, std::string* application) {
  std::size_t dot = command.find('.');
  std::string_view snap = command.substr(0, dot);
  std::size_t underscore = snap.find('_');
  std::string_view name = snap.substr(0, underscore);
  // Without ".APP", the application is named as the snap.
  std::string_view app = dot == std::string_view::npos ? name : command.substr(dot + 1);
  if (underscore != std::string_view::npos) {
    std::string_view key = snap.substr(underscore + 1);
    // An underscore promises a key, so "mail_" is refused rather than read as "mail".
    if (key.empty() || key.size() > kMaxInstanceKeyBytes ||
        !std::all_of(key.begin(), key.end(), IsLowerOrDigit)) {
      return false;
    }
  }
  if (!IsSnapName(name) || !IsSnapApplication(app)) return false;
  *instance = std::string(snap);
  *application = std::string(app);
  return true;
}

bool SnapReads(std::string_view path, std::string_view home, std::string_view instance) {
  std::string own = std::string(home) + "/snap/" + std::string(instance) + "/";
  // The snap's own folder is tested first, because the rules below refuse everything under "snap/"
  // in the home folder.
  if (path.starts_with(own)) return true;
  // The byte after the home must be '/': with the home "/home/u", the path "/home/user/a" begins
  // alike but lies elsewhere. The size test makes that byte exist and leaves at least one more
  // after it.
  if (home.empty() || !path.starts_with(home) || path.size() <= home.size() + 1 ||
      path[home.size()] != '/') {
    return false;
  }
  std::string_view inside = path.substr(home.size() + 1);
  // Only the top level counts: ".config/a" is refused, "docs/.a" is not. The slash in "snap/" lets
  // a folder named "snapshots" through.
  return !inside.starts_with('.') && !inside.starts_with("snap/");
}

std::string SnapCommonFolder(std::string_view home, std::string_view instance) {
  return std::string(home) + "/snap/" + std::string(instance) + "/common";
}

std::string FlatpakAppFolder(std::string_view home, std::string_view appId) {
  return std::string(home) + "/.var/app/" + std::string(appId);
}

// The order of the list follows the numbers in the text: %1 is the path, %2 the application, %3
// the reason. A change to one has to be made in the other.
std::string NotExportedText(std::string_view appId, std::string_view path,
                            std::string_view reason) {
  return RefusalText(Filled(Translated("The file \"%1\" cannot be made readable to the mail "
                                       "client, the Flatpak application %2, through the document "
                                       "portal (%3)"),
                            {Printable(path), appId, reason}));
}

std::string NotCopiedText(std::string_view instance, std::string_view reason) {
  return RefusalText(Filled(Translated("The files the mail client, the snap %1, cannot read could "
                                       "not be copied into its own folder (%2)"),
                            {instance, reason}));
}

std::string NotCopiedForFlatpakText(std::string_view appId, std::string_view reason) {
  return RefusalText(Filled(Translated("The files given through a link of another name could not "
                                       "be copied under that name for the mail client, the "
                                       "Flatpak application %1, into its own folder (%2)"),
                            {appId, reason}));
}

}  // namespace mailprep
