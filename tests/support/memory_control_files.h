#pragma once

#include <algorithm>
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
  MemoryControlFileSource(std::string bytes, std::size_t chunkSize)
      : bytes_(std::move(bytes)), chunkSize_(chunkSize) {}

  std::size_t Read(std::span<char> buffer) override {
    std::size_t count = std::min({buffer.size(), chunkSize_, bytes_.size() - offset_});
    std::memcpy(buffer.data(), bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }
  void Close() override { closed = true; }

  bool closed = false;

 private:
  std::string bytes_;
  std::size_t chunkSize_;
  std::size_t offset_ = 0;
};

class MemoryControlFiles : public ControlFileOpener {
 public:
  void Add(const std::string& name, std::string bytes) { files_[name] = std::move(bytes); }
  void FailOn(const std::string& name, IoFailure failure, int code) {
    failures_[name] = {failure, code};
  }

  std::unique_ptr<ControlFileSource> Open(const std::string& name) override {
    opened.push_back(name);
    if (auto failure = failures_.find(name); failure != failures_.end()) {
      throw InOutError(failure->second.first, failure->second.second);
    }
    auto file = files_.find(name);
    if (file == files_.end()) throw InOutError(IoFailure::kFileNotFound, 2);
    return std::make_unique<MemoryControlFileSource>(file->second, chunkSize);
  }

  std::vector<std::string> opened;
  std::size_t chunkSize = 1 << 20;

 private:
  std::map<std::string, std::string> files_;
  std::map<std::string, std::pair<IoFailure, int>> failures_;
};

}  // namespace mailprep
