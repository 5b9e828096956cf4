// The output folder of a run: created if missing, taken for this run alone
// (a lock on the folder that a second run into it finds, and says so), and
// cleared of the files an earlier run left that would be taken for this
// one's (numbered pictures of a given prefix, named files: the outputs of a
// kind this run does not write, stray temporaries). Nothing else in the
// folder is touched.
#ifndef SIM_COMMON_OUTPUT_FOLDER_H
#define SIM_COMMON_OUTPUT_FOLDER_H

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

// An exclusive lock on the folder itself (flock on its descriptor) for as
// long as the object lives: no file is added to the folder, and the lock
// goes with the process however it ends.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock() { release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False with a one-line reason: another run has the folder, or it cannot
  // be opened.
  bool take(const std::string& dir, std::string* error) {
    release();
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      *error = dir + ": cannot open the output folder: " + std::strerror(errno);
      return false;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      *error = dir + ": another run is writing into this folder; wait for it to end or give another --out";
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    return true;
  }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// False with a one-line reason when the folder cannot be made or another
// run has it (the lock is then not taken and nothing is removed).
inline bool prepareOutputFolder(const std::string& dir, const std::string& picture_prefix,
                                const std::vector<std::string>& stale_names, FolderLock* lock, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    *error = dir + ": cannot create the output folder" + (ec ? ": " + ec.message() : "");
    return false;
  }
  if (lock != nullptr && !lock->take(dir, error)) return false;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    bool stale = ext == ".tmp" || (name.rfind(picture_prefix, 0) == 0 && ext == ".png");
    for (const std::string& s : stale_names) stale = stale || name == s;
    if (stale) fs::remove(entry.path(), ec);
  }
  return true;
}

}  // namespace sim

#endif  // SIM_COMMON_OUTPUT_FOLDER_H
