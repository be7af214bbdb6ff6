#include "host/sdl/Screenshot.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <png.h>

namespace gh {
namespace {

constexpr std::string_view kPrefix = "glimmerhunter-";
constexpr std::string_view kSuffix = ".png";
// Larger numbers are not taken for screenshots, which keeps the next one in range.
constexpr int kHighestNumber = 99'999'999;
// Names taken by other programs between the look and the write are skipped, a few times.
constexpr int kAttempts = 100;

std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Writes the PNG into a file that must not exist yet. Returns false with a reason; false
// with errno EEXIST and no reason when the name is taken.
bool WritePng(const std::filesystem::path& path, const RgbPicture& picture, std::string& failure) {
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) {
    if (errno != EEXIST) {
      failure = path.string() + ": " + std::strerror(errno);
    }
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  const bool written =
      png_image_write_to_stdio(&image, file, 0, picture.rgb.data(), 0, nullptr) != 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    failure = path.string() + ": " + (written ? std::strerror(errno) : image.message);
    png_image_free(&image);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return false;
  }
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
                                                    const RgbPicture& picture,
                                                    std::string& failure) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    failure = folder.string() + ": " + error.message();
    return std::nullopt;
  }
  int number = NextScreenshotNumber(NamesIn(folder));
  for (int attempt = 0; attempt < kAttempts; ++attempt, ++number) {
    std::filesystem::path path = folder / ScreenshotName(number);
    failure.clear();
    if (WritePng(path, picture, failure)) {
      return path;
    }
    if (!failure.empty()) {
      return std::nullopt;
    }
  }
  failure = folder.string() + ": no free screenshot name";
  return std::nullopt;
}

} // namespace gh
