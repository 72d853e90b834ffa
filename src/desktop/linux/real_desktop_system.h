#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/system_call_posix.h"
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
  bool MayExecute(const std::string& path, std::string* error) override;
  bool RealPath(const std::string& path, std::string* canonical, std::string* error) override;
  bool OpenFile(const std::string& path, FileUse use, OpenedFile* file,
                std::string* error) override;
  void CloseFile(const OpenedFile& file) override;
  std::string ReadStart(const std::string& path, std::size_t bytes) override;
  bool Launch(std::span<const std::string> argv, std::span<const std::string> settings,
              std::string* error) override;
  bool LaunchThroughEntry(const MailtoHandler& handler, const std::string& uri,
                          std::string* error) override;
  bool CreatePrivateFolder(std::string* folder, std::string* error) override;
  bool WritePrivateFiles(std::span<const ComposeFile> files, std::string* error) override;
  void RemovePrivateFolder(const std::string& folder, std::span<const ComposeFile> files) override;
  bool FilesWereRead(const std::string& folder, std::span<const ComposeFile> files) override;
  void RemoveWhenRead(const std::string& folder, std::span<const ComposeFile> files) override;
  RunningInstance ClientInstance(std::string_view socketStem) override;
  bool StandardInputIsTerminal() override;
  ForegroundRun RunInForeground(std::span<const std::string> argv,
                                std::span<const std::string> settings, std::string* error) override;
  bool LaunchInTerminal(std::span<const std::string> argv, std::span<const std::string> settings,
                        std::string* error) override;
  bool ExportToFlatpak(const std::string& appId, const OpenedFile& file, std::string* appPath,
                       PortalGrant* added, std::string* error) override;
  void WithdrawFromFlatpak(const std::string& appId, const PortalGrant& added) override;
  bool CopyForSandbox(const std::string& folder, std::span<const FileToCopy> files,
                      std::vector<std::string>* copies, std::string* error) override;

 private:
  // The portal documents made for a private folder's files, taken over by their removal.
  std::vector<std::string> TakeDocuments(const std::string& folder);
  void DeleteDocuments(std::span<const std::string> documents);

  GioLibrary& gio_;
  int diagnostics_;
  std::map<std::string, OwnedDescriptor> watches_;             // each private folder's read watch
  std::map<std::string, std::vector<std::string>> documents_;  // by private folder
};

}  // namespace mailprep
