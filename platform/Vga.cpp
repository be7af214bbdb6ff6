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
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  TouchAll();
}

int Vga::maxColour() const {
  return mode_ == VideoMode::Graphics320x200 ? 255 : 15;
}

void Vga::Clear() {
  std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
  TouchAll();
}

void Vga::DrawCell(int row, int column, std::uint8_t code, std::uint8_t colour) {
  if (row < 1 || row > rows() || column < 1 || column > columns()) {
    return;
  }
  const std::uint8_t* glyph = cellHeight_ == 8 ? Glyph8x8(code) : Glyph8x16(code);
  const std::uint64_t fill = 0x0101010101010101ULL * colour;
  std::uint8_t* target = pixels_.data() + static_cast<std::size_t>(row - 1) * cellHeight_ * width_ +
                         static_cast<std::size_t>(column - 1) * 8;
  for (int y = 0; y < cellHeight_; ++y, target += width_) {
    const std::uint64_t pixels = kRowMasks[glyph[y]] & fill;
    std::memcpy(target, &pixels, sizeof pixels);
  }
  Touch((row - 1) * cellHeight_, row * cellHeight_);
}

void Vga::UnderlineCell(int row, int column, std::uint8_t colour) {
  if (row < 1 || row > rows() || column < 1 || column > columns()) {
    return;
  }
  std::uint8_t* target = pixels_.data() +
                         (static_cast<std::size_t>(row) * cellHeight_ - 2) * width_ +
                         static_cast<std::size_t>(column - 1) * 8;
  for (int y = 0; y < 2; ++y, target += width_) {
    std::memset(target, colour, 8);
  }
  Touch(row * cellHeight_ - 2, row * cellHeight_);
}

void Vga::ScrollUp(int firstRow, int lastRow) {
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, rows());
  if (firstRow > lastRow) {
    return;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(cellHeight_) * width_;
  std::uint8_t* first = pixels_.data() + (firstRow - 1) * rowBytes;
  std::memmove(first, first + rowBytes, (lastRow - firstRow) * rowBytes);
  std::memset(pixels_.data() + (lastRow - 1) * rowBytes, 0, rowBytes);
  Touch((firstRow - 1) * cellHeight_, lastRow * cellHeight_);
}

void Vga::ClearRow(int row) {
  if (row < 1 || row > rows()) {
    return;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(cellHeight_) * width_;
  std::memset(pixels_.data() + (row - 1) * rowBytes, 0, rowBytes);
  Touch((row - 1) * cellHeight_, row * cellHeight_);
}

void Vga::StoreLinear(std::size_t index, std::uint8_t value) {
  // The linear buffer exists only in mode 13h; elsewhere the planar memory behind A0000h
  // is not modelled and the store has no visible effect.
  if (mode_ != VideoMode::Graphics320x200 || index >= kLinearSize) {
    return;
  }
  pixels_[index] = value;
  const int y = static_cast<int>(index) / width_;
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
