#pragma once

// A scratch directory beside the benchmark's executable (inside the build directory, so on
// the project's own disk rather than a tmpfs), made the current directory while it lives.

#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace gh {

inline constexpr long kTmpfsMagic = 0x01021994;

class BenchDirectory {
public:
  BenchDirectory() : previous_(std::filesystem::current_path()) {
    const std::filesystem::path beside =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::string pattern = (beside / "bench-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("cannot make a directory beside the benchmark");
    }
    path_ = name.data();
    std::filesystem::current_path(path_);
  }
  ~BenchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  BenchDirectory(const BenchDirectory&) = delete;
  BenchDirectory& operator=(const BenchDirectory&) = delete;

  bool OnTmpfs() const {
    struct statfs info {};
    return ::statfs(path_.c_str(), &info) == 0 && info.f_type == kTmpfsMagic;
  }

private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

} // namespace gh
