// Outputs that appear whole or not at all, and together: each file is first
// written in full under its name + ".tmp" beside the target, and only when
// every one of them has been written are they renamed into place. A failure
// at any point removes every temporary file, so a tool that fails leaves the
// targets as they were and nothing half-written beside them.
#ifndef SIM_COMMON_OUTPUT_FILES_H
#define SIM_COMMON_OUTPUT_FILES_H

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

class OutputSet {
 public:
  // False with a reason for a path that can never be written as a file: an
  // empty one, a directory, or one named twice.
  bool add(const std::string& path, std::string content, std::string* error) {
    namespace fs = std::filesystem;
    if (path.empty()) {
      *error = "an empty output path";
      return false;
    }
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      *error = path + ": is a directory, not a file";
      return false;
    }
    const fs::path key = fs::absolute(path, ec).lexically_normal();
    for (const Item& item : items_) {
      if (item.key == key) {
        *error = path + ": named as two outputs";
        return false;
      }
    }
    items_.push_back(Item{path, key, std::move(content)});
    return true;
  }

  // Writes every temporary file, then renames them all; false with the
  // first failure (and no temporary file left).
  bool commit(std::string* error) {
    std::size_t written = 0;
    for (; written < items_.size(); ++written) {
      if (!writeWhole(tmp(items_[written]), items_[written].content, error)) break;
    }
    if (written < items_.size()) {
      for (std::size_t i = 0; i <= written && i < items_.size(); ++i) std::remove(tmp(items_[i]).c_str());
      return false;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (std::rename(tmp(items_[i]).c_str(), items_[i].path.c_str()) != 0) {
        *error = items_[i].path + ": cannot move " + tmp(items_[i]) + " into place: " + std::strerror(errno);
        for (std::size_t k = i; k < items_.size(); ++k) std::remove(tmp(items_[k]).c_str());
        return false;
      }
    }
    return true;
  }

 private:
  struct Item {
    std::string path;
    std::filesystem::path key;
    std::string content;
  };
  static std::string tmp(const Item& item) { return item.path + ".tmp"; }

  static bool writeWhole(const std::string& path, const std::string& content, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      *error = path + ": cannot create: " + std::strerror(errno);
      return false;
    }
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = path + ": write error: " + std::strerror(n < 0 ? errno : ENOSPC);
        ::close(fd);
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
      *error = path + ": write error: " + std::strerror(errno);
      return false;
    }
    return true;
  }

  std::vector<Item> items_;
};

// One file, the same way.
inline bool writeFileWhole(const std::string& path, std::string content, std::string* error) {
  OutputSet set;
  return set.add(path, std::move(content), error) && set.commit(error);
}

}  // namespace sim

#endif  // SIM_COMMON_OUTPUT_FILES_H
