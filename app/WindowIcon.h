#pragma once

#include <cstdint>

namespace gh {

// A square picture, 4 bytes a pixel (red, green, blue, alpha), row by row.
struct IconPicture {
  int width = 0;
  int height = 0;
  const std::uint8_t* rgba = nullptr;
};

// The program's icon for its window: the installed icon's picture, drawn by tools/MakeIcons
// and built into the program.
IconPicture WindowIcon();

} // namespace gh
