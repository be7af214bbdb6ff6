// Screenshots' numbered names, and PNG files written safely by libpng, opened at the first one.
// SPDX-License-Identifier: MIT
#include "host/sdl/Screenshot.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "host/SafeFiles.h"
#include "host/sdl/png/PngCalls.h"

namespace gh {
namespace {

constexpr std::string_view kPrefix = "glimmerhunter-";
constexpr std::string_view kSuffix = ".png";
// Larger numbers are not taken for screenshots, which keeps the next one in range.
constexpr int kHighestNumber = 99'999'999;
// Names taken by other programs between the look and the write are skipped, a few times.
constexpr int kAttempts = 100;

std::vector<std::string> NamesIn(const std::string& folder, FileCalls& calls) {
  std::vector<std::string> names;
  calls.List(folder, names);
  return names;
}

// The picture as the bytes of a PNG file.
bool EncodePng(const RgbPicture& picture, std::vector<std::uint8_t>& bytes, std::string& failure) {
  const PngCalls* png = OpenPng(failure);
  if (png == nullptr) {
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  // Once without a buffer for the size, then into one of that size.
  png_alloc_size_t size = 0;
  if (png->writeToMemory(&image, nullptr, &size, 0, picture.rgb.data(), 0, nullptr) == 0) {
    failure = image.message;
    png->free(&image);
    return false;
  }
  bytes.resize(size);
  if (png->writeToMemory(&image, bytes.data(), &size, 0, picture.rgb.data(), 0, nullptr) == 0) {
    failure = image.message;
    png->free(&image);
    return false;
  }
  bytes.resize(size);
  return true;
}

} // namespace

std::string ScreenshotName(int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return std::string(kPrefix) + digits + std::string(kSuffix);
}

std::optional<int> ScreenshotNumber(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || number > kHighestNumber) {
    return std::nullopt;
  }
  return number;
}

int NextScreenshotNumber(const std::vector<std::string>& names) {
  int highest = 0;
  for (const std::string& name : names) {
    highest = std::max(highest, ScreenshotNumber(name).value_or(0));
  }
  return highest + 1;
}

std::optional<std::filesystem::path> SaveScreenshot(const std::filesystem::path& folder,
                                                    const RgbPicture& picture, std::string& failure,
                                                    FileCalls& calls) {
  std::vector<std::uint8_t> png;
  if (!EncodePng(picture, png, failure)) {
    return std::nullopt;
  }
  FileFailure failed;
  if (!MakeDirectories(folder.string(), failed, calls)) {
    failure = failed.message;
    return std::nullopt;
  }
  const std::string directory = folder.string();
  // What a screenshot stopped half-way left behind, whatever its number.
  RemoveLeftoversIn(
      directory,
      [](std::string_view entry) {
        const std::size_t end = entry.find(kSuffix);
        return end != std::string_view::npos &&
               ScreenshotNumber(entry.substr(0, end + kSuffix.size())) &&
               IsTemporaryName(entry.substr(0, end + kSuffix.size()), entry);
      },
      calls);
  // Written whole under a name of its own, then given the next free number: a name that
  // another program took between the look and the rename is never written over.
  int number = NextScreenshotNumber(NamesIn(directory, calls));
  FileReplacement replacement(calls);
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  if (!replacement.Begin((folder / ScreenshotName(number)).string(), failed,
                         {.replaceExisting = false, .removeLeftovers = false}) ||
      !replacement.Write(bytes, failed)) {
    failure = failed.message;
    return std::nullopt;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt, ++number) {
    replacement.Retarget(ScreenshotName(number));
    if (replacement.Commit(failed)) {
      return folder / ScreenshotName(number);
    }
    if (failed.error != EEXIST) {
      failure = failed.message;
      return std::nullopt;
    }
  }
  failure = folder.string() + ": no free screenshot name";
  return std::nullopt;
}

} // namespace gh
