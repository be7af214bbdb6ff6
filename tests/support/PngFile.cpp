// A PNG file read back through libpng's simplified reading, as 8-bit red, green and blue.
// SPDX-License-Identifier: MIT
#include "support/PngFile.h"

#include <png.h>

namespace gh::test {

std::optional<RgbImage> ReadPng(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
    return std::nullopt;
  }
  // Set between the two calls: libpng converts to this format, and PNG_IMAGE_SIZE sizes the buffer
  // by it.
  image.format = PNG_FORMAT_RGB;
  RgbImage picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

} // namespace gh::test
