// Small FAT and exFAT disk images mounted with FUSE, for tests of files on USB sticks.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace gh::test {

// The file systems of USB sticks and SD cards, for the tests of the program's files on them: a
// small FAT or exFAT disk image made in the test's scratch folder and mounted with FUSE
// (fusefat, exfat-fuse over a loop device) in a private mount namespace of the test process.
// The FUSE daemon is the test's child and dies with it, so nothing stays mounted. Needs root
// (or the right to mount) and those tools; available() says whether it worked, reason() why
// not.
class ImageMount {
public:
  enum class Kind { Fat, Exfat };

  // The image is made beside at, which becomes its mount point.
  ImageMount(Kind kind, const std::filesystem::path& at);
  ~ImageMount();
  ImageMount(const ImageMount&) = delete;
  ImageMount& operator=(const ImageMount&) = delete;

  bool available() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return at_; }

private:
  std::filesystem::path at_;
  pid_t daemon_ = -1;
  int loop_ = -1; // the loop device, held until the daemon has it
  bool mounted_ = false;
  std::string reason_;
};

const char* NameOf(ImageMount::Kind kind);

} // namespace gh::test
