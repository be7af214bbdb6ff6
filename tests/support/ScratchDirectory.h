// The one scratch directory of the tests, benchmarks and fuzz targets, and its file helpers.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gh {

// A fresh directory, removed with everything in it when the object goes; the current
// directory while it lives unless asked otherwise, as the game's directory is. The one
// scratch directory of the tests, the benchmarks and the fuzz targets (header only, so that
// the fuzz build, which has no tests, takes it too).
class ScratchDirectory {
public:
  enum class Enter : bool { No, Yes };

  // In the system's temporary folder.
  ScratchDirectory() : ScratchDirectory(std::filesystem::temp_directory_path()) {}
  // Made inside parent (another disk than the temporary one, say).
  explicit ScratchDirectory(const std::filesystem::path& parent, Enter enter = Enter::Yes) {
    std::string pattern = (parent / "gh-scratch-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("cannot make a scratch directory in " + parent.string());
    }
    path_ = name.data();
    if (enter == Enter::Yes) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!previous_.empty()) {
      std::filesystem::current_path(previous_, ignored);
    }
    if (std::filesystem::remove_all(path_, ignored) == static_cast<std::uintmax_t>(-1)) {
      // A folder a test made read-only keeps its files from an ordinary user (root's removal
      // ignores that): its owner may write it again.
      OpenUp(path_);
      std::filesystem::remove_all(path_, ignored);
    }
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The running program's own folder: inside the build directory, so on the project's own
  // disk rather than a tmpfs, for what measures the disk.
  static std::filesystem::path BesideExecutable() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
  }
  // In memory where there is such a place, for what only needs files to be there.
  static std::filesystem::path InMemory() {
    return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                     : std::filesystem::temp_directory_path();
  }
  // Whether the directory is on a tmpfs (so not on a disk).
  bool OnTmpfs() const {
    constexpr long kTmpfsMagic = 0x01021994;
    struct statfs info {};
    return ::statfs(path_.c_str(), &info) == 0 && info.f_type == kTmpfsMagic;
  }

private:
  // Gives the owner every right on folder and the folders in it, from the top down.
  static void OpenUp(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        OpenUp(entry.path());
      }
    }
  }

  std::filesystem::path path_;
  std::filesystem::path previous_; // empty when not entered
};

} // namespace gh

namespace gh::test {

using ::gh::ScratchDirectory;

// Copies every file of the built game folder into folder, with a Score.Dat that holds no best
// score yet (the game folder's may hold a player's) and no Tmp.Dat.
void CopyGameFolder(const std::filesystem::path& folder);

// Whole-file helpers for checking what the record code left on disk.
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);
std::string ReadBytes(const std::filesystem::path& file);
// The names in a directory, sorted: to see that no temporary file is left.
std::vector<std::string> FileNames(const std::filesystem::path& directory = ".");

} // namespace gh::test
