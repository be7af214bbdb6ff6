// The fuzz targets' helpers: the broken rule that aborts, and scratch files in memory.
// SPDX-License-Identifier: MIT
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/ScratchDirectory.h"

namespace gh::fuzz {

void Require(bool holds, std::string_view rule) {
  if (!holds) {
    // A string_view need not end in a null, so its length is passed as the precision.
    std::fprintf(stderr, "broken rule: %.*s\n", static_cast<int>(rule.size()), rule.data());
    std::abort();
  }
}

// The first call makes the directory and later calls share it, so a repeated name gives the same
// path.
std::string ScratchFile(const std::string& name) {
  // In memory: the saves flush every file to the disk.
  static const ScratchDirectory scratch(ScratchDirectory::InMemory(), ScratchDirectory::Enter::No);
  return (scratch.path() / name).string();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(static_cast<bool>(out), "the scratch file can be written");
}

} // namespace gh::fuzz
