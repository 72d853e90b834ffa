#pragma once

#include <map>
#include <string>

#include "desktop/desktop_system.h"

namespace mailprep {

class GioLibrary;

// The desktop as it is: GIO for the handler and its launch, POSIX for files and processes.
// Without GIO there is no handler, and no launch through an entry or in a terminal.
class RealDesktopSystem : public DesktopSystem {
 public:
  // `diagnostics`: where to tell why `gio` cannot be loaded, or that no handler is set.
  RealDesktopSystem(GioLibrary& gio, int diagnostics);

  std::optional<MailtoHandler> FindMailtoHandler() override;
  bool CanOpenWindows() override;
  std::string CurrentDirectory() override;
  std::optional<std::string> Variable(const std::string& name) override;
  bool Stat(const std::string& path, FileStatus* status, std::string* error) override;
  bool Access(const std::string& path, AccessMode mode, std::string* error) override;
  bool RealPath(const std::string& path, std::string* canonical, std::string* error) override;
  std::string ReadStart(const std::string& path, std::size_t bytes) override;
  bool Launch(std::span<const std::string> argv, std::span<const std::string> settings,
              std::string* error) override;
  bool LaunchThroughEntry(const MailtoHandler& handler, const std::string& uri,
                          std::string* error) override;
  bool CreatePrivateFolder(std::string* folder, std::string* error) override;
  bool WritePrivateFiles(std::span<const ComposeFile> files, std::string* error) override;
  void RemovePrivateFolder(const std::string& folder, std::span<const ComposeFile> files) override;
  void RemoveWhenRead(const std::string& folder, std::span<const ComposeFile> files) override;
  RunningInstance ClientInstance(std::string_view socketStem) override;
  bool StandardInputIsTerminal() override;
  ForegroundRun RunInForeground(std::span<const std::string> argv,
                                std::span<const std::string> settings, std::string* error) override;
  bool LaunchInTerminal(std::span<const std::string> argv, std::span<const std::string> settings,
                        std::string* error) override;
  bool ExportToFlatpak(const std::string& appId, const std::string& path, std::string* appPath,
                       PortalGrant* added, std::string* error) override;
  void WithdrawFromFlatpak(const std::string& appId, const PortalGrant& added) override;
  bool CopyForSnap(const std::string& snapFolder, std::span<const std::string> paths,
                   std::vector<std::string>* copies, std::string* error) override;

 private:
  GioLibrary& gio_;
  int diagnostics_;
  std::map<std::string, int> watches_;  // each private folder's read watch
};

}  // namespace mailprep
