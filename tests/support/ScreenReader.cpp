#include "ScreenReader.h"

#include <array>
#include <map>

#include "platform/CodePage437.h"

namespace gh {
namespace {

using GlyphBits = std::array<std::uint8_t, 16>;

// Glyph patterns of one font, back to the code that draws them. Where several codes share
// a glyph, printable ASCII wins, then the lowest code: 'a' rather than alpha in 8 x 8.
std::map<GlyphBits, std::uint8_t> BuildGlyphIndex(int cellHeight) {
  std::map<GlyphBits, std::uint8_t> index;
  auto add = [&](int code) {
    const std::uint8_t *glyph = cellHeight == 8 ? Glyph8x8(static_cast<std::uint8_t>(code))
                                                : Glyph8x16(static_cast<std::uint8_t>(code));
    GlyphBits bits{};
    std::copy(glyph, glyph + cellHeight, bits.begin());
    index.emplace(bits, static_cast<std::uint8_t>(code));
  };
  for (int code = 0x20; code < 0x7F; ++code) {
    add(code);
  }
  for (int code = 0; code < 256; ++code) {
    add(code);
  }
  return index;
}

const std::map<GlyphBits, std::uint8_t> &GlyphIndex(int cellHeight) {
  static const std::map<GlyphBits, std::uint8_t> index8 = BuildGlyphIndex(8);
  static const std::map<GlyphBits, std::uint8_t> index16 = BuildGlyphIndex(16);
  return cellHeight == 8 ? index8 : index16;
}

void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

} // namespace

ScreenImage::ScreenImage(const Vga &vga)
    : width(vga.width()), height(vga.height()), pixels(vga.View().pixels) {}

ScreenImage::ScreenImage(const PresentedFrame &frame)
    : width(frame.width), height(frame.height), pixels(frame.pixels.data()) {}

Cell ReadCell(const ScreenImage &screen, int row, int column) {
  const int cellHeight = screen.cellHeight();
  GlyphBits bits{};
  int colour = 0;
  bool mixed = false;
  for (int y = 0; y < cellHeight; ++y) {
    const std::uint8_t *line = screen.pixels +
                               static_cast<std::size_t>((row - 1) * cellHeight + y) * screen.width +
                               (column - 1) * 8;
    for (int x = 0; x < 8; ++x) {
      if (line[x] == 0) {
        continue;
      }
      bits[y] |= static_cast<std::uint8_t>(0x80 >> x);
      if (colour == 0) {
        colour = line[x];
      } else if (colour != line[x]) {
        mixed = true;
      }
    }
  }
  if (colour == 0) {
    return Cell{};
  }
  if (mixed) {
    return Cell{0, -1, false};
  }
  const auto &index = GlyphIndex(cellHeight);
  auto found = index.find(bits);
  if (found == index.end()) {
    return Cell{0, colour, false};
  }
  return Cell{found->second, colour, true};
}

std::string ReadRow(const ScreenImage &screen, int row) {
  std::string text;
  for (int column = 1; column <= screen.columns(); ++column) {
    Cell cell = ReadCell(screen, row, column);
    text += static_cast<char>(cell.readable ? cell.code : 0);
  }
  return text;
}

std::vector<int> ReadRowColours(const ScreenImage &screen, int row) {
  std::vector<int> colours;
  for (int column = 1; column <= screen.columns(); ++column) {
    colours.push_back(ReadCell(screen, row, column).colour);
  }
  return colours;
}

std::vector<std::string> ReadScreen(const ScreenImage &screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= screen.rows(); ++row) {
    rows.push_back(ReadRow(screen, row));
  }
  return rows;
}

std::optional<TextPosition> FindText(const ScreenImage &screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    auto at = ReadRow(screen, row).find(text);
    if (at != std::string::npos) {
      return TextPosition{row, static_cast<int>(at) + 1};
    }
  }
  return std::nullopt;
}

std::string ScreenToUtf8(const ScreenImage &screen) {
  std::string out;
  for (const std::string &row : ReadScreen(screen)) {
    out += Cp437ToUtf8(row);
    out += '\n';
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto code = static_cast<std::uint8_t>(c);
    // Unreadable cells (byte 0) show as the replacement character.
    AppendUtf8(out, code == 0 ? U'\uFFFD' : CodePage437ToUnicode(code));
  }
  return out;
}

} // namespace gh
