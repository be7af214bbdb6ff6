// A folder of the replay's own under the system's temporary folder, removed again at the end.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace gh {

// A new folder under the system's temporary folder, its name starting with stem; false with
// the reason. POSIX's mkdtemp() in ScratchFolder.cpp, Windows' calls in
// ScratchFolderWindows.cpp.
bool MakeScratchFolder(const std::string& stem, std::filesystem::path& made, std::string& failure);

// A scratch folder that is removed, with all in it, when this goes.
class ScratchFolder {
public:
  ScratchFolder() = default;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    if (!path_.empty()) {
      std::error_code error;
      std::filesystem::remove_all(path_, error);
    }
  }

  bool Make(std::string& failure) {
    return MakeScratchFolder("glimmerhunter-replay", path_, failure);
  }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

} // namespace gh
