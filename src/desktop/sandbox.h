#pragma once

// Mail clients installed as a Flatpak or a Snap: the names their desktop entries give them, and
// which files such a client can read. Pure: no I/O.

#include <string>
#include <string_view>

namespace mailprep {

enum class Sandbox { kNone, kFlatpak, kSnap };

// An application ID as flatpak accepts one: at least three dot-separated elements of letters,
// digits and '_', none starting with a digit, '-' in the last one only, 255 bytes at most.
bool IsFlatpakAppId(std::string_view id);

// A value of flatpak's --branch or --arch, or a --command: printable, without blanks, not an
// option of its own.
bool IsFlatpakOptionValue(std::string_view value);

// The snap and its application for a command in /snap/bin: "NAME", "NAME.APP", with an instance
// key "NAME_KEY" or "NAME_KEY.APP". False when `command` is not one (a '/' in it, say).
bool ReadSnapCommand(std::string_view command, std::string* instance, std::string* application);

// Whether a snap with the `home` interface reads the file at the canonical `path`: what lies in
// the canonical `home`, but not in a hidden folder at its top nor in another snap's folder; and
// whatever lies in its own folder, ~/snap/INSTANCE. Its /tmp is its own.
bool SnapReads(std::string_view path, std::string_view home, std::string_view instance);

// The folder a snap keeps its data in across revisions; it can always read it.
std::string SnapCommonFolder(std::string_view home, std::string_view instance);

// The folder flatpak keeps an application's data in, mounted where it is on the host: the
// application can always read it.
std::string FlatpakAppFolder(std::string_view home, std::string_view appId);

// Box texts: a file the sandboxed client would not be able to read.
std::string NotExportedText(std::string_view appId, std::string_view path, std::string_view reason);
std::string NotCopiedText(std::string_view instance, std::string_view reason);
std::string NotCopiedForFlatpakText(std::string_view appId, std::string_view reason);

}  // namespace mailprep
