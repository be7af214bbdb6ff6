// The program's window icon, built into the program as RGBA pixels by tools/MakeIcons.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace gh {

// The program's icon for its window, drawn with the installed icons by tools/MakeIcons and
// built into the program: kWindowIconSize x kWindowIconSize pixels of 4 bytes each (red,
// green, blue, alpha), row by row.
extern const int kWindowIconSize;
extern const std::uint8_t kWindowIconPixels[];

} // namespace gh
