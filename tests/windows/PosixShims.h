// The POSIX calls alarm() and mkdtemp() that the shared tests make and MinGW lacks.
// SPDX-License-Identifier: MIT
#pragma once

// The two POSIX calls that the shared tests make and MinGW lacks, for their Windows build
// (force-included there). alarm() guards a test from hanging; under Wine ctest's own time
// limit does that. mkdtemp() makes the scratch directories.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

inline unsigned alarm(unsigned) {
  return 0;
}

inline char* mkdtemp(char* pattern) {
  const std::size_t length = std::strlen(pattern);
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static std::mt19937 random{std::random_device{}()};
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = length - 6; i < length; ++i) {
      pattern[i] = kLetters[random() % (sizeof kLetters - 1)];
    }
    std::error_code error;
    if (std::filesystem::create_directory(pattern, error)) {
      return pattern;
    }
  }
  errno = EEXIST;
  return nullptr;
}
