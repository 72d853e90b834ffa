/*
 * Lets code that reads control files run against bytes held in memory. A test registers contents
 * or failures by name; Open notes the name, then throws the registered failure, throws
 * file-not-found for an unknown name, or hands out a source. That source owns a copy of the bytes
 * and gives them out piece by piece until Read returns 0.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "intake/control_file.h"

namespace mailprep {

// Control files held in memory; delivers at most `chunkSize` bytes a read, so that lines split
// across reads are exercised.
class MemoryControlFileSource : public ControlFileSource {
 public:
  MemoryControlFileSource(std::string bytes, std::size_t chunkSize,
                          std::uint64_t sizeWhenOpened = 0)
      : bytes_(std::move(bytes)), chunkSize_(chunkSize), sizeWhenOpened_(sizeWhenOpened) {}

  std::size_t Read(std::span<char> buffer) override {
    // The smallest of the room offered, the chunk size and what is left: 10 bytes in chunks of 4
    // come as 4, 4, 2 and then 0, which marks the end. offset_ never passes the size, so the
    // subtraction cannot wrap.
    std::size_t count = std::min({buffer.size(), chunkSize_, bytes_.size() - offset_});
    std::memcpy(buffer.data(), bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }
  void Close() override { closed = true; }
  std::uint64_t SizeWhenOpened() const override { return sizeWhenOpened_; }

  bool closed = false;

 private:
  std::string bytes_;
  std::size_t chunkSize_;
  std::uint64_t sizeWhenOpened_;
  std::size_t offset_ = 0;
};

class MemoryControlFiles : public ControlFileOpener {
 public:
  void Add(const std::string& name, std::string bytes) { files_[name] = std::move(bytes); }
  void FailOn(const std::string& name, IoFailure failure, int code) {
    failures_[name] = {failure, code};
  }

  std::unique_ptr<ControlFileSource> Open(const std::string& name) override {
    // Noted before the lookups, so opens that fail are listed too.
    opened.push_back(name);
    // A registered failure wins over contents added under the same name.
    if (auto failure = failures_.find(name); failure != failures_.end()) {
      throw InOutError(failure->second.first, failure->second.second);
    }
    auto file = files_.find(name);
    if (file == files_.end()) throw InOutError(IoFailure::kFileNotFound, 2);
    return std::make_unique<MemoryControlFileSource>(file->second, chunkSize,
                                                     sizeWhenOpened.value_or(file->second.size()));
  }

  std::vector<std::string> opened;
  std::size_t chunkSize = 1 << 20;
  // What every file says its size was when opened; its true size when unset.
  std::optional<std::uint64_t> sizeWhenOpened;

 private:
  std::map<std::string, std::string> files_;
  std::map<std::string, std::pair<IoFailure, int>> failures_;
};

}  // namespace mailprep
