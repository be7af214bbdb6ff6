// The VGA's implementation: modes, cells drawn, rows scrolled and cleared, changed rows kept.
// SPDX-License-Identifier: MIT
#include "platform/Vga.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace gh {
namespace {

// For each glyph row byte, the eight pixels as a word of 00h/FFh bytes in memory order
// (leftmost pixel first), so that a row of a cell is one AND and one 8-byte store.
constexpr std::array<std::uint64_t, 256> BuildRowMasks() {
  std::array<std::uint64_t, 256> masks{};
  for (int bits = 0; bits < 256; ++bits) {
    std::uint64_t mask = 0;
    for (int x = 0; x < 8; ++x) {
      const std::uint64_t pixel = (bits >> (7 - x) & 1) ? 0xFF : 0x00;
      const int byteInWord = std::endian::native == std::endian::little ? x : 7 - x;
      mask |= pixel << (8 * byteInWord);
    }
    masks[bits] = mask;
  }
  return masks;
}

constexpr std::array<std::uint64_t, 256> kRowMasks = BuildRowMasks();

// Fills `count` pixels with one colour; whether any of them changed.
bool FillPixels(std::uint8_t* target, std::uint8_t colour, std::size_t count) {
  const bool differs = std::any_of(target, target + count, [&](auto p) { return p != colour; });
  if (differs) {
    std::memset(target, colour, count);
  }
  return differs;
}

// Moves `count` pixels from `source` over `target` (the two may overlap); whether any pixel
// of the target changed.
bool MovePixels(std::uint8_t* target, const std::uint8_t* source, std::size_t count) {
  const bool differs = std::memcmp(target, source, count) != 0;
  if (differs) {
    std::memmove(target, source, count);
  }
  return differs;
}

// The first and last of the pixel rows a drawing call changed.
class ChangedRows {
public:
  void Add(int y) {
    first_ = first_ < 0 ? y : first_;
    last_ = y;
  }
  int begin() const { return first_ < 0 ? 0 : first_; }
  int end() const { return first_ < 0 ? 0 : last_ + 1; }

private:
  int first_ = -1;
  int last_ = -1;
};

std::array<Rgb, 256> StandardPalette16() {
  std::array<Rgb, 256> palette{};
  for (int i = 0; i < 16; ++i) {
    palette[i] = StandardColour(i);
  }
  return palette;
}

} // namespace

Vga::Vga() {
  SetMode(VideoMode::StartUp);
}

void Vga::SetMode(VideoMode mode) {
  mode_ = mode;
  if (mode == VideoMode::Graphics320x200) {
    width_ = 320;
    height_ = 200;
    cellHeight_ = 8;
    palette_ = DefaultPalette256();
  } else {
    // Mode 12h, and the start-up display, which stands in as a black 640 x 480 screen.
    width_ = 640;
    height_ = 480;
    cellHeight_ = 16;
    palette_ = StandardPalette16();
  }
  std::fill_n(pixels_.begin(), static_cast<std::size_t>(width_) * height_, std::uint8_t{0});
  TouchAll();
}

int Vga::maxColour() const {
  return mode_ == VideoMode::Graphics320x200 ? 255 : 15;
}

void Vga::Clear() {
  ChangedRows changed;
  const auto width = static_cast<std::size_t>(width_);
  for (int y = 0; y < height_; ++y) {
    if (FillPixels(pixels_.data() + y * width, 0, width)) {
      changed.Add(y);
    }
  }
  Touch(changed.begin(), changed.end());
}

void Vga::DrawCell(int row, int column, std::uint8_t code, std::uint8_t colour) {
  if (row < 1 || row > rows() || column < 1 || column > columns()) {
    return;
  }
  const std::uint8_t* glyph = cellHeight_ == 8 ? Glyph8x8(code) : Glyph8x16(code);
  const std::uint64_t fill = 0x0101010101010101ULL * colour;
  std::uint8_t* target = pixels_.data() + static_cast<std::size_t>(row - 1) * cellHeight_ * width_ +
                         static_cast<std::size_t>(column - 1) * 8;
  ChangedRows changed;
  for (int y = 0; y < cellHeight_; ++y, target += width_) {
    const std::uint64_t pixels = kRowMasks[glyph[y]] & fill;
    std::uint64_t before = 0;
    std::memcpy(&before, target, sizeof before);
    if (before != pixels) {
      std::memcpy(target, &pixels, sizeof pixels);
      changed.Add((row - 1) * cellHeight_ + y);
    }
  }
  Touch(changed.begin(), changed.end());
}

void Vga::UnderlineCell(int row, int column, std::uint8_t colour) {
  if (row < 1 || row > rows() || column < 1 || column > columns()) {
    return;
  }
  std::uint8_t* target = pixels_.data() +
                         (static_cast<std::size_t>(row) * cellHeight_ - 2) * width_ +
                         static_cast<std::size_t>(column - 1) * 8;
  ChangedRows changed;
  for (int y = row * cellHeight_ - 2; y < row * cellHeight_; ++y, target += width_) {
    if (FillPixels(target, colour, 8)) {
      changed.Add(y);
    }
  }
  Touch(changed.begin(), changed.end());
}

void Vga::ScrollUp(int firstRow, int lastRow) {
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, rows());
  if (firstRow > lastRow) {
    return;
  }
  // Pixel row by pixel row, top down: each takes the row one text row below it, and the
  // last text row's become colour 0.
  const auto width = static_cast<std::size_t>(width_);
  const int moved = (lastRow - 1) * cellHeight_;
  ChangedRows changed;
  for (int y = (firstRow - 1) * cellHeight_; y < lastRow * cellHeight_; ++y) {
    std::uint8_t* target = pixels_.data() + y * width;
    if (y < moved ? MovePixels(target, target + cellHeight_ * width, width)
                  : FillPixels(target, 0, width)) {
      changed.Add(y);
    }
  }
  Touch(changed.begin(), changed.end());
}

void Vga::StoreLinear(std::size_t index, std::uint8_t value) {
  // The linear buffer exists only in mode 13h; elsewhere the planar memory behind A0000h
  // is not modelled and the store has no visible effect.
  if (mode_ != VideoMode::Graphics320x200 || index >= kLinearSize) {
    return;
  }
  const int y = static_cast<int>(index) / width_;
  if (pixels_[index] == value) {
    Touch(y, y); // the store is made, and shows nothing new
    return;
  }
  pixels_[index] = value;
  Touch(y, y + 1);
}

std::uint8_t Vga::ReadMapped(std::uint32_t offset) const {
  if (mode_ != VideoMode::Graphics320x200 || offset >= kLinearSize) {
    return 0;
  }
  return pixels_[offset];
}

FrameView Vga::View() const {
  return FrameView{width_, height_, pixels_.data(), &palette_, changedBegin_, changedEnd_};
}

void Vga::Touch(int begin, int end) {
  changed_ = true;
  if (begin >= end) {
    return;
  }
  if (changedBegin_ == changedEnd_) {
    changedBegin_ = begin;
    changedEnd_ = end;
  } else {
    changedBegin_ = std::min(changedBegin_, begin);
    changedEnd_ = std::max(changedEnd_, end);
  }
}

bool Vga::TakeChanged() {
  bool changed = changed_;
  changed_ = false;
  return changed;
}

} // namespace gh
