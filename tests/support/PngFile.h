// A picture read back from a PNG file, as 8-bit red, green and blue.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace gh::test {

// A picture read back from a PNG file, as 8-bit red, green and blue, row by row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  std::uint32_t Pixel(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return (std::uint32_t{rgb[at]} << 16) | (std::uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
  }
};

// None when the file is missing or no PNG.
std::optional<RgbImage> ReadPng(const std::filesystem::path& file);

} // namespace gh::test
