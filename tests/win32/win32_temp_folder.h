/*
 * Gives a test its own directory for the lifetime of one object: the constructor creates it, Write
 * puts files in it, and the destructor deletes the tree.
 */
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace mailprep {

// A fresh folder under the system's temporary folder, removed with everything in it. Paths are
// given in the Windows form, backslashes and a drive.
class Win32TempFolder {
 public:
  Win32TempFolder() {
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    static unsigned counter = 0;
    // CreateDirectoryA fails on an existing name, so a leftover folder from an earlier process
    // with the same id just moves the loop to the next number.
    for (;;) {
      path_ = std::string(temp, length) + "mailprep-test-" + std::to_string(GetCurrentProcessId()) +
              "-" + std::to_string(++counter);
      if (CreateDirectoryA(path_.c_str(), nullptr)) break;
    }
  }
  ~Win32TempFolder() {
    // With an error_code, remove_all reports filesystem errors there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the same folder a second time.
  Win32TempFolder(const Win32TempFolder&) = delete;
  Win32TempFolder& operator=(const Win32TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "\\" + name; }

  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string file = Path(name);
    // CREATE_ALWAYS replaces an existing file's contents, but doesn't create missing parent
    // folders.
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    (void)WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    (void)CloseHandle(handle);
    return file;
  }

 private:
  std::string path_;
};

}  // namespace mailprep
