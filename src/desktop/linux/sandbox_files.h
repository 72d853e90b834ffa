#pragma once

// Files made readable to a sandboxed mail client: exported to a Flatpak application through the
// document portal, or copied into the sandbox's own folder. Each is read from the descriptor it
// was checked on.

#include <span>
#include <string>
#include <vector>

#include "desktop/desktop_system.h"
#include "desktop/linux/gio_library.h"

namespace mailprep {

// The path of the file open at `descriptor`, links resolved, as the kernel names it.
bool DescriptorPath(int descriptor, std::string* path, std::string* error);

// Exports the file open at `descriptor` read-only to `appId` through
// org.freedesktop.portal.Documents on the session bus, kept across the portal's restarts (the
// mail may be sent days later). `appPath`: the file where flatpak mounts the application's
// documents, /run/user/UID/doc/ID/NAME, NAME the name of the file the descriptor reads.
// `added`: what was not there before the export; nothing when the portal could not say.
bool ExportToFlatpak(const GioFunctions& gio, const std::string& appId, int descriptor,
                     std::string* appPath, PortalGrant* added, std::string* error);

// Takes back what ExportToFlatpak added: its document, or the application's right to read.
void WithdrawFromFlatpak(const GioFunctions& gio, const std::string& appId,
                         const PortalGrant& added);

// Copies the opened files, each under its name in a folder of its own, into a new folder
// `sandboxFolder`/mailprep/files-XXXXXX (private to the user); first removes such folders older
// than `keepDays`. A file that has not exactly the bytes it was opened with is refused. On
// failure nothing of this call is left.
bool CopyForSandbox(const std::string& sandboxFolder, std::span<const FileToCopy> files,
                    int keepDays, std::vector<std::string>* copies, std::string* error);

}  // namespace mailprep
