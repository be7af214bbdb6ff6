// The baseline for drawing a text row: one row's 80 cells of a 640 x 480 buffer by memset.
// SPDX-License-Identifier: MIT
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace gh {

// Baseline for drawing a text row: the 80 cells' pixels (8 x 16 bytes each) of one row of a
// 640 x 480 indexed buffer written with plain memsets.
inline void BM_BaselineRowFill640x480(benchmark::State& state) {
  std::vector<unsigned char> pixels(640 * 480);
  unsigned char colour = 0;
  for (auto _ : state) {
    for (int cell = 0; cell < 80; ++cell) {
      for (int y = 0; y < 16; ++y) {
        std::memset(&pixels[static_cast<std::size_t>(y) * 640 + cell * 8], colour, 8);
      }
    }
    ++colour;
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}

} // namespace gh
