// The output folder of a run: created if missing, and cleared of the files
// an earlier run left that would be taken for this one's (numbered pictures
// of a given prefix, named files, stray temporaries). Nothing else in the
// folder is touched.
#ifndef SIM_COMMON_OUTPUT_FOLDER_H
#define SIM_COMMON_OUTPUT_FOLDER_H

#include <filesystem>
#include <initializer_list>
#include <string>

namespace sim {

// False with a one-line reason when the folder cannot be made.
inline bool prepareOutputFolder(const std::string& dir, const std::string& picture_prefix,
                                std::initializer_list<const char*> stale_names, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    *error = dir + ": cannot create the output folder" + (ec ? ": " + ec.message() : "");
    return false;
  }
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    bool stale = ext == ".tmp" || (name.rfind(picture_prefix, 0) == 0 && ext == ".png");
    for (const char* s : stale_names) stale = stale || name == s;
    if (stale) fs::remove(entry.path(), ec);
  }
  return true;
}

}  // namespace sim

#endif  // SIM_COMMON_OUTPUT_FOLDER_H
