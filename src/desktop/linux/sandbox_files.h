#pragma once

// Files made readable to a sandboxed mail client: exported to a Flatpak application through the
// document portal, or copied into a snap's own folder.

#include <span>
#include <string>
#include <vector>

#include "desktop/desktop_system.h"
#include "desktop/linux/gio_library.h"

namespace mailprep {

// Exports the file read-only to `appId` through org.freedesktop.portal.Documents on the session
// bus, kept across the portal's restarts (the mail may be sent days later). `appPath`: the file
// where flatpak mounts the application's documents, /run/user/UID/doc/ID/NAME.
// `added`: what was not there before the export; nothing when the portal could not say.
bool ExportToFlatpak(const GioFunctions& gio, const std::string& appId, const std::string& path,
                     std::string* appPath, PortalGrant* added, std::string* error);

// Takes back what ExportToFlatpak added: its document, or the application's right to read.
void WithdrawFromFlatpak(const GioFunctions& gio, const std::string& appId,
                         const PortalGrant& added);

// Copies the files, each under its own name in a folder of its own, into a new folder
// `snapFolder`/mailprep/files-XXXXXX (private to the user); first removes such folders older
// than `keepDays`. On failure nothing of this call is left.
bool CopyForSnap(const std::string& snapFolder, std::span<const std::string> paths, int keepDays,
                 std::vector<std::string>* copies, std::string* error);

}  // namespace mailprep
