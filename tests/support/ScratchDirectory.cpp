// The scratch directory's helpers: the game folder copied, whole files written and read.
// SPDX-License-Identifier: MIT
#include "support/ScratchDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace gh::test {

void CopyGameFolder(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(GH_GAME_DIR)) {
    // The bytes alone: a file system without modes (FAT) refuses copy_file's chmod.
    if (entry.is_regular_file()) {
      WriteBytes(folder / entry.path().filename(), ReadBytes(entry.path()));
    }
  }
  WriteBytes(folder / "Score.Dat", "0,\"\"\r\n");
  std::filesystem::remove(folder / "Tmp.Dat");
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + file.string());
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FileNames(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so sorting is what makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace gh::test
