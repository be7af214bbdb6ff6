// libpng linked into the program (the Windows program's), its calls at hand from the start.
// SPDX-License-Identifier: MIT
#include "host/sdl/png/PngCalls.h"

namespace gh {

const PngCalls* OpenPng(std::string&) {
  static const PngCalls calls{png_image_write_to_memory, png_image_free};
  return &calls;
}

} // namespace gh
