// Screenshots as numbered PNG files in one folder, each written whole under the next number.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/FileCalls.h"

namespace gh {

// A picture as 8-bit red, green and blue, row by row.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Screenshots are numbered files in one folder: glimmerhunter-0001.png, -0002 and on.
std::string ScreenshotName(int number);
// The number of a screenshot's file name; none for other names.
std::optional<int> ScreenshotNumber(std::string_view name);
// The number after the highest one among the names (1 when there is none), so that a new
// screenshot sorts after the others even when earlier ones were deleted.
int NextScreenshotNumber(const std::vector<std::string>& names);

// Writes the picture as a PNG file under the next free number in the folder, made when
// missing: written safely (host/SafeFiles.h), so it appears whole or not at all, and an
// existing file is never written over. Returns the file's path, or none with a one-line
// reason.
std::optional<std::filesystem::path> SaveScreenshot(const std::filesystem::path& folder,
                                                    const RgbPicture& picture, std::string& failure,
                                                    FileCalls& calls = HostFileCalls());

} // namespace gh
