// SPDX-License-Identifier: MIT
#include "host/web/WebScreenText.h"

#include <cstring>

#include "host/Utf8.h"

namespace gh {

// Counting down makes the lowest code the last one stored for a shared pattern, so it wins. The
// blank pattern is set after the loop, or a lower code with an empty glyph would keep it.
ScreenTextReader::ScreenTextReader(const TextFont& font) : font_(font) {
  for (int code = 255; code >= 0; --code) {
    GlyphRows rows;
    std::memcpy(rows.data(), font.glyph(static_cast<std::uint8_t>(code)), rows.size());
    codes_[rows] = static_cast<std::uint8_t>(code);
  }
  codes_[GlyphRows{}] = ' ';
}

std::string ScreenTextReader::Row(const std::uint8_t* pixels, int width, int height,
                                  int row) const {
  if (width != kWidth || height != kHeight || row < 0 || row >= height / kCellHeight) {
    return {};
  }
  std::string line;
  std::size_t kept = 0; // the line's length up to its last character that is no blank
  for (int column = 0; column < width / kCellWidth; ++column) {
    GlyphRows rows{};
    for (int y = 0; y < kCellHeight; ++y) {
      // For row 2, y 3 and column 5 the offset is (2 * 16 + 3) * 640 + 5 * 8 = 22440.
      const std::uint8_t* at =
          pixels + static_cast<std::size_t>(row * kCellHeight + y) * width + column * kCellWidth;
      std::uint8_t bits = 0;
      for (int x = 0; x < kCellWidth; ++x) {
        if (at[x] != 0) {
          bits |= static_cast<std::uint8_t>(0x80 >> x);
        }
      }
      rows[static_cast<std::size_t>(y)] = bits;
    }
    const auto found = codes_.find(rows);
    const std::uint8_t code = found == codes_.end() ? ' ' : found->second;
    AppendUtf8(line, code == ' ' ? U' ' : font_.character(code));
    // Counted in bytes, since a character may take several in UTF-8. Blanks between words stay,
    // because the next character moves the mark past them; a row of blanks is cut to nothing.
    if (code != ' ') {
      kept = line.size();
    }
  }
  line.resize(kept);
  return line;
}

} // namespace gh
