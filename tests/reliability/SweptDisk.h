// The file systems the sweeps run on, and a scratch folder on one of them.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/ImageMount.h"
#include "support/ScratchDirectory.h"

namespace gh::test {

// The file systems the sweeps run on: the temporary folder's disk (ext4 here), memory
// (tmpfs), and the FAT and exFAT of USB sticks and SD cards, which have no hard links, no
// modes and no owners.
enum class FileSystem { Disk, Memory, Fat, Exfat };
inline constexpr FileSystem kSweptFileSystems[] = {FileSystem::Disk, FileSystem::Memory,
                                                   FileSystem::Fat, FileSystem::Exfat};

inline const char* NameOf(FileSystem system) {
  switch (system) {
  case FileSystem::Disk: return "Disk";
  case FileSystem::Memory: return "Tmpfs";
  case FileSystem::Fat: return "Fat";
  case FileSystem::Exfat: return "Exfat";
  }
  return "Disk";
}

// A scratch folder on one of them, the current directory while it lives; root() is where a
// test lays out its files.
class SweptDisk {
public:
  explicit SweptDisk(FileSystem system)
      : scratch_(system == FileSystem::Memory ? ScratchDirectory::InMemory()
                                              : std::filesystem::temp_directory_path()) {
    if (system == FileSystem::Fat || system == FileSystem::Exfat) {
      image_.emplace(system == FileSystem::Fat ? ImageMount::Kind::Fat : ImageMount::Kind::Exfat,
                     scratch_.path() / "disk");
    }
  }

  bool available() const { return !image_ || image_->available(); }
  std::string reason() const { return image_ ? image_->reason() : std::string(); }
  const ScratchDirectory& scratch() const { return scratch_; }
  std::filesystem::path root() const { return image_ ? image_->path() : scratch_.path(); }

private:
  ScratchDirectory scratch_;
  std::optional<ImageMount> image_;
};

} // namespace gh::test
