// The emulated VGA: modes, an indexed frame buffer, its palette and character cells.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/Host.h"
#include "platform/MappedMemory.h"

namespace gh {

// Display modes of the emulated VGA. The start-up mode stands for the text display the
// program was started from; it shows a black screen.
enum class VideoMode : std::uint8_t {
  StartUp = 0x03,
  Graphics320x200 = 0x13, // 256 colours, 40 x 25 text cells of 8 x 8
  Graphics640x480 = 0x12, // 16 colours, 80 x 30 text cells of 8 x 16
};

// The VGA adapter: an indexed frame buffer, the mode's palette and its character cells. Its
// memory window is mapped at A0000h.
class Vga : public MappedMemory {
public:
  Vga();

  // Switches mode: every pixel becomes colour 0 and the mode's default palette is loaded.
  void SetMode(VideoMode mode);
  VideoMode mode() const { return mode_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int columns() const { return width_ / 8; }
  int rows() const { return height_ / cellHeight_; }
  int cellHeight() const { return cellHeight_; }
  // Highest colour number the mode accepts (15 or 255).
  int maxColour() const;

  // Every pixel to colour 0.
  void Clear();
  // Replaces the whole cell at a 1-based text position: glyph pixels in colour, the rest 0.
  // A position outside the grid draws nothing.
  void DrawCell(int row, int column, std::uint8_t code, std::uint8_t colour);
  // Moves text rows firstRow+1..lastRow (1-based) up one row; lastRow becomes colour 0.
  void ScrollUp(int firstRow, int lastRow);
  // Draws a text cursor over a cell: its bottom two pixel rows in the colour.
  void UnderlineCell(int row, int column, std::uint8_t colour);

  // The memory window at A0000h-AFFFFh. In mode 13h its first 64000 bytes are the linear
  // frame buffer, 320 x 200 pixels row by row.
  static constexpr std::uint32_t kWindowBase = 0xA0000;
  static constexpr std::uint32_t kWindowSize = 0x10000;
  static constexpr std::size_t kLinearSize = 64000;
  // Stores one pixel byte; ignored outside mode 13h and past the buffer's end.
  void StoreLinear(std::size_t index, std::uint8_t value);
  // The window as the memory map sees it: the linear buffer's pixels; 0 elsewhere.
  std::uint8_t ReadMapped(std::uint32_t offset) const override;
  void WriteMapped(std::uint32_t offset, std::uint8_t value) override {
    StoreLinear(offset, value);
  }

  std::uint8_t Pixel(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
  }
  const std::array<Rgb, 256>& palette() const { return palette_; }
  // The picture, with the rows changed since it was last presented.
  FrameView View() const;
  // True once after each change of the picture.
  bool TakeChanged();
  // The picture as View() gave it is on the screen: no rows changed since.
  void Presented() { changedBegin_ = changedEnd_ = 0; }

private:
  static constexpr std::size_t kLargestFrame = 640 * 480;

  VideoMode mode_ = VideoMode::StartUp;
  int width_ = 640;
  int height_ = 480;
  int cellHeight_ = 16;
  // One buffer for every mode (the largest mode's size), made once and never moved: a host
  // may draw the picture from it again between frames (FrameView).
  std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(kLargestFrame, 0);
  std::array<Rgb, 256> palette_{};
  bool changed_ = true;
  // The pixel rows changed since the picture was last presented: [begin, end).
  int changedBegin_ = 0;
  int changedEnd_ = 0;

  // Marks pixel rows begin..end-1 changed.
  void Touch(int begin, int end);
  void TouchAll() { Touch(0, height_); }
};

// The default palettes of the two modes, 8 bits per channel.
const std::array<Rgb, 256>& DefaultPalette256();
Rgb StandardColour(int index); // the 16 standard colours
// Glyph rows of code page 437 characters: 16 bytes (8 x 16) and 8 bytes (8 x 8), MSB = left.
const std::uint8_t* Glyph8x16(std::uint8_t code);
const std::uint8_t* Glyph8x8(std::uint8_t code);

} // namespace gh
