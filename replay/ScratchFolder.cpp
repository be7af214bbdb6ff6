// The replays' scratch folder on POSIX systems: mkdtemp() under the temporary folder.
// SPDX-License-Identifier: MIT
#include "replay/ScratchFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace gh {
namespace fs = std::filesystem;

bool MakeScratchFolder(const std::string& stem, fs::path& made, std::string& failure) {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) {
    base = "/tmp";
  }
  std::string pattern = (base / (stem + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure =
        "cannot make a folder to replay in under " + base.string() + ": " + std::strerror(errno);
    return false;
  }
  made = pattern;
  return true;
}

} // namespace gh
