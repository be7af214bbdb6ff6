// The message line's 8 x 16 font: the glyphs of the printable ASCII characters.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace gh {

inline constexpr int kMessageGlyphWidth = 8;
inline constexpr int kMessageGlyphHeight = 16;
inline constexpr int kFirstMessageCharacter = 32;
inline constexpr int kLastMessageCharacter = 126;

// The 16 rows of a character's 8 x 16 glyph, the leftmost pixel in the highest bit; a
// character outside printable ASCII shows as '?'.
const std::uint8_t* MessageGlyph(char character);

} // namespace gh
