// The window host presenting a move of the game (one text row of 16 pixel rows changed, and
// said to be the only one, as the emulated display says it) at the window sizes players
// use, on SDL's dummy video driver (no X server: the host's own work); each window is made
// the size asked for after it opens, as a player's resize does, since the dummy display's
// desktop is smaller than the largest. The baseline, measured in the same run, is the same
// frame drawn whole, as every scaled frame was before only its changed rows were drawn;
// beside it what SDL's own scaler takes for the whole picture, for comparison. Then the release of
// the audio device, on the main thread, against closing it there as the host did before, and what
// the main thread waits when the next sound comes soon after a release.
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <SDL.h>

#include "host/sdl/Picture.h"
#include "host/sdl/Scaling.h"
#include "host/sdl/SdlHost.h"
#include "tests/sdlhost/SdlHostProbe.h"

namespace gh {
namespace {

// The game's 640 x 480 frame with text on it, in a window of the benchmark's size.
struct Window {
  Window(int width, int height) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string failure;
    SdlHostOptions options;
    options.windowWidth = width;
    options.windowHeight = height;
    host = SdlHost::Open(failure, options);
    if (!host) {
      throw std::runtime_error(failure);
    }
    // A new window is fitted to the desktop (1024 x 768 on the dummy display); a resize is not.
    SdlHostProbe::Resize(*host, width, height);
    SDL_PumpEvents();
    for (int i = 0; i < 16; ++i) {
      palette[i] = Rgb{static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(i * 8),
                       static_cast<std::uint8_t>(255 - i * 16)};
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint8_t>((i / 8) % 16);
    }
    Present();
  }
  static constexpr int kMoveRow = 16 * 12;
  // A move: the face's cell on one text row turns on or off.
  void Move() {
    for (int y = kMoveRow; y < kMoveRow + 16; ++y) {
      for (int x = 8 * 40; x < 8 * 41; ++x) {
        pixels[static_cast<std::size_t>(y * 640 + x)] ^= 0x0F;
      }
    }
  }
  // The whole frame, every row taken for changed.
  void Present() { host->Present(FrameView{640, 480, pixels.data(), &palette}); }
  // The frame of a move, with the rows it changed.
  void PresentMove() {
    host->Present(FrameView{640, 480, pixels.data(), &palette, kMoveRow, kMoveRow + 16});
  }
  // Whether the window is the size asked for.
  bool Sized(benchmark::State& state) const {
    const int width = SdlHostProbe::Width(*host), height = SdlHostProbe::Height(*host);
    if (width == state.range(0) && height == state.range(1)) {
      return true;
    }
    state.SkipWithError(
        ("the window is " + std::to_string(width) + " x " + std::to_string(height)).c_str());
    return false;
  }

  std::unique_ptr<SdlHost> host;
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(640 * 480);
  std::array<Rgb, 256> palette{};
};

void BM_PresentMove(benchmark::State& state) {
  Window window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!window.Sized(state)) {
    return;
  }
  for (auto _ : state) {
    window.Move();
    window.PresentMove();
  }
}

// Baseline: the same move drawn whole (a palette entry the frame does not use changes, which
// makes the host draw everything).
void BM_PresentMoveWhole(benchmark::State& state) {
  Window window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!window.Sized(state)) {
    return;
  }
  for (auto _ : state) {
    window.Move();
    window.palette[255].r ^= 1;
    window.PresentMove();
  }
}

// For comparison: the whole picture through SDL's own scaler, from the frame already in
// the window's colours, into a surface of the window's size.
void BM_SdlBlitScaledWhole(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_XRGB8888);
  SDL_Surface* target =
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);
  const PictureBox fit = FitPicture(width, height, false);
  for (auto _ : state) {
    SDL_Rect box{fit.x, fit.y, fit.width, fit.height};
    SDL_BlitScaled(frame, nullptr, target, &box);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(frame);
  SDL_FreeSurface(target);
}

// Letting the audio device go, on the main thread, as the host does a second after the last
// sound (on SDL's dummy driver, or the one SDL_AUDIODRIVER names). Each round plays a little
// first so that the device is open and running; only the release is timed.
void BM_ReleaseAudioDevice(benchmark::State& state) {
  Window window(640, 480);
  std::vector<std::int16_t> sound(2 * 1024, 1000);
  for (auto _ : state) {
    state.PauseTiming();
    window.host->QueueAudio(sound.data(), 1024);
    SDL_Delay(30);
    state.ResumeTiming();
    window.host->StopAudio();
  }
}

// The next sound soon after a release (the device let go 200 ms before): what the main
// thread waits while the device is closed and opened again.
void BM_SoundSoonAfterRelease(benchmark::State& state) {
  Window window(640, 480);
  std::vector<std::int16_t> sound(2 * 1024, 1000);
  window.host->QueueAudio(sound.data(), 1024);
  for (auto _ : state) {
    state.PauseTiming();
    SDL_Delay(30);
    window.host->StopAudio();
    SDL_Delay(200);
    state.ResumeTiming();
    window.host->QueueAudio(sound.data(), 1024);
  }
}

// Baseline: the same device closed where the host stood still for it before.
void BM_CloseAudioDeviceInPlace(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  SDL_InitSubSystem(SDL_INIT_AUDIO);
  SDL_AudioSpec wanted{};
  wanted.freq = 48000;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = 512;
  wanted.callback = [](void*, Uint8* stream, int bytes) { SDL_memset(stream, 0, bytes); };
  for (auto _ : state) {
    state.PauseTiming();
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    SDL_PauseAudioDevice(device, 0);
    SDL_Delay(30);
    state.ResumeTiming();
    SDL_CloseAudioDevice(device);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Sizes(benchmark::internal::Benchmark* bench) {
  bench->Args({640, 480})->Args({1280, 960})->Args({1920, 1080})->Args({3840, 2160});
}

BENCHMARK(BM_PresentMoveWhole)->Apply(Sizes);
BENCHMARK(BM_PresentMove)->Apply(Sizes);
BENCHMARK(BM_SdlBlitScaledWhole)->Apply(Sizes);
BENCHMARK(BM_CloseAudioDeviceInPlace)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseAudioDevice)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundSoonAfterRelease)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace gh
BENCHMARK_MAIN();
