// SPDX-License-Identifier: MIT
#pragma once
// The two calls of libpng a screenshot needs, from the library opened at the first one.

#include <string>

#include <png.h>

namespace gh {

struct PngCalls {
  decltype(&png_image_write_to_memory) writeToMemory = nullptr;
  decltype(&png_image_free) free = nullptr;
};

// libpng's calls; null, with `failure` said, where the library cannot be had. On Linux it is
// opened (and zlib with it) at the first call, not at start: most runs take no screenshot,
// and the two libraries loaded at start are 0.18 MB resident for nothing (PERFORMANCE.md).
// On Windows it is linked in.
const PngCalls* OpenPng(std::string& failure);

} // namespace gh
