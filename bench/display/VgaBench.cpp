// Costs of the display's drawing primitives, each beside a baseline measured in the same
// run: the plain memory traffic that the operation cannot avoid.
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include "bench/RowFillBaseline.h"

#include <cstring>
#include <vector>

#include "platform/Vga.h"

namespace {

// One text row of cells, every cell a different glyph (80 in mode 12h, 40 in mode 13h).
void DrawLine(benchmark::State& state, gh::VideoMode mode) {
  gh::Vga vga;
  vga.SetMode(mode);
  const int columns = vga.columns();
  std::uint8_t code = 33;
  for (auto _ : state) {
    for (int column = 1; column <= columns; ++column) {
      vga.DrawCell(1, column, code, 14);
      code = static_cast<std::uint8_t>(code + 1);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(vga.Pixel(0, 0));
  state.SetItemsProcessed(state.iterations() * columns);
}

void BM_DrawLine640x480(benchmark::State& state) {
  DrawLine(state, gh::VideoMode::Graphics640x480);
}
BENCHMARK(BM_DrawLine640x480);

void BM_DrawLine320x200(benchmark::State& state) {
  DrawLine(state, gh::VideoMode::Graphics320x200);
}
BENCHMARK(BM_DrawLine320x200);

BENCHMARK(gh::BM_BaselineRowFill640x480);

// The text window of mode 12h (rows 1-29) scrolled up by one row.
void BM_ScrollWindow640x480(benchmark::State& state) {
  gh::Vga vga;
  vga.SetMode(gh::VideoMode::Graphics640x480);
  for (auto _ : state) {
    vga.ScrollUp(1, 29);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(vga.Pixel(0, 0));
}
BENCHMARK(BM_ScrollWindow640x480);

// Baseline: moving 28 rows of 640 x 16 bytes up by one row and clearing the last.
void BM_BaselineMoveRows640x480(benchmark::State& state) {
  std::vector<unsigned char> pixels(640 * 480);
  constexpr std::size_t kRow = 640 * 16;
  for (auto _ : state) {
    std::memmove(pixels.data(), pixels.data() + kRow, 28 * kRow);
    std::memset(pixels.data() + 28 * kRow, 0, kRow);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(pixels.data());
}
BENCHMARK(BM_BaselineMoveRows640x480);

} // namespace

BENCHMARK_MAIN();
