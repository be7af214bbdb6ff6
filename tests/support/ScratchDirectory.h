#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gh::test {

// A fresh directory that is the current directory while the object lives, as the game's
// directory is; removed with everything in it afterwards.
class ScratchDirectory {
public:
  ScratchDirectory();
  // Made inside parent (another disk than the temporary one, say).
  explicit ScratchDirectory(const std::filesystem::path& parent);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Copies every file of the built game folder into folder, with a Score.Dat that holds no best
// score yet (the game folder's may hold a player's) and no Tmp.Dat.
void CopyGameFolder(const std::filesystem::path& folder);

// Whole-file helpers for checking what the record code left on disk.
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);
std::string ReadBytes(const std::filesystem::path& file);
// The names in a directory, sorted: to see that no temporary file is left.
std::vector<std::string> FileNames(const std::filesystem::path& directory = ".");

} // namespace gh::test
