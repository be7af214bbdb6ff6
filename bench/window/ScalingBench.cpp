// The window's scaling at 1080 lines (the 640 x 480 picture at 2.25 times, 1440 x 1080 in a
// 1920 x 1080 window), beside the nearest-pixel stretch of before, measured in the same run.
// In play a frame changes a text row or two; the stretch of before drew the whole picture
// for each, where the stretcher draws the window rows that show the changed frame rows.
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>

#include "host/sdl/Picture.h"
#include "host/sdl/Stretch.h"

namespace {

constexpr SDL_Rect kBox{240, 0, 1440, 1080};

struct Surfaces {
  Surfaces() {
    frame = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8);
    target = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_XRGB8888);
    SDL_Color colours[16];
    for (int i = 0; i < 16; ++i) {
      colours[i] = SDL_Color{static_cast<Uint8>(i * 16), static_cast<Uint8>(255 - i * 16),
                             static_cast<Uint8>(i * 5), 255};
    }
    SDL_SetPaletteColors(frame->format->palette, colours, 0, 16);
    auto* pixels = static_cast<std::uint8_t*>(frame->pixels);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        pixels[y * frame->pitch + x] = static_cast<std::uint8_t>(((x / 8) ^ (y / 16)) % 16);
      }
    }
  }
  ~Surfaces() {
    SDL_FreeSurface(frame);
    SDL_FreeSurface(target);
  }
  // A frame of play: one text row (16 frame rows) drawn anew.
  void ChangeRow(int row) {
    std::memset(static_cast<std::uint8_t*>(frame->pixels) + row * 16 * frame->pitch, row % 16,
                static_cast<std::size_t>(frame->pitch) * 16);
  }
  SDL_Surface* frame;
  SDL_Surface* target;
};

void BM_BaselineNearestWholePicture(benchmark::State& state) {
  Surfaces s;
  for (auto _ : state) {
    SDL_Rect box = kBox;
    gh::StretchIndexed(*s.frame, *s.target, box);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BaselineNearestWholePicture);

void WholePicture(benchmark::State& state, gh::ScalingMode mode) {
  Surfaces s;
  gh::FrameStretcher stretcher;
  for (auto _ : state) {
    stretcher.Draw(*s.frame, *s.target, kBox, mode);
    benchmark::ClobberMemory();
  }
}

void BM_NearestWholePicture(benchmark::State& state) {
  WholePicture(state, gh::ScalingMode::Nearest);
}
BENCHMARK(BM_NearestWholePicture);

void BM_SharpWholePicture(benchmark::State& state) {
  WholePicture(state, gh::ScalingMode::Sharp);
}
BENCHMARK(BM_SharpWholePicture);

// A frame in play as the window drew it before: the row changed, the whole picture stretched.
void BM_BaselineNearestPlayFrame(benchmark::State& state) {
  Surfaces s;
  int row = 0;
  for (auto _ : state) {
    s.ChangeRow(row = (row + 1) % 30);
    SDL_Rect box = kBox;
    gh::StretchIndexed(*s.frame, *s.target, box);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BaselineNearestPlayFrame);

void PlayFrame(benchmark::State& state, gh::ScalingMode mode) {
  Surfaces s;
  gh::FrameStretcher stretcher;
  stretcher.Draw(*s.frame, *s.target, kBox, mode);
  int row = 0;
  for (auto _ : state) {
    s.ChangeRow(row = (row + 1) % 30);
    stretcher.Draw(*s.frame, *s.target, kBox, mode, row * 16, row * 16 + 15);
    benchmark::ClobberMemory();
  }
}

void BM_SharpPlayFrame(benchmark::State& state) {
  PlayFrame(state, gh::ScalingMode::Sharp);
}
BENCHMARK(BM_SharpPlayFrame);

void BM_NearestPlayFrame(benchmark::State& state) {
  PlayFrame(state, gh::ScalingMode::Nearest);
}
BENCHMARK(BM_NearestPlayFrame);

} // namespace

BENCHMARK_MAIN();
