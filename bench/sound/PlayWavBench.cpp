// One PlayWav of the pickup sound (both opens, the header, the samples, the DMA, DSP and
// mixer programming) against reading the same file whole with plain system calls, in the
// same directory on the disk that holds the build.
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "platform/SoundBlaster.h"
#include "runtime/FileChannels.h"
#include "sound/SoundPlayer.h"
#include "tests/support/ScratchDirectory.h"

namespace gh {
namespace {

namespace fs = std::filesystem;

// A scratch directory beside the benchmark's executable holding a copy of the game's
// Sound00.Snd, made the current directory for one benchmark.
class SoundDirectory : public ScratchDirectory {
public:
  SoundDirectory() : ScratchDirectory(BesideExecutable()) {
    const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path sound = beside.parent_path() / "game" / "Sound00.Snd";
    if (!fs::exists(sound)) {
      throw std::runtime_error("no " + sound.string() + ": build the game_data target first");
    }
    fs::copy_file(sound, "Sound00.Snd");
  }
};

// The baseline: open, size, read everything, close.
void ReadWhole(std::vector<std::uint8_t>& buffer) {
  const int fd = ::open("Sound00.Snd", O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    throw std::runtime_error("cannot open Sound00.Snd");
  }
  buffer.resize(static_cast<std::size_t>(info.st_size));
  if (::read(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()) ||
      ::close(fd) != 0) {
    throw std::runtime_error("cannot read Sound00.Snd");
  }
  benchmark::DoNotOptimize(buffer.data());
}

// The game's machine with its card, silent: no audio device.
struct Player {
  Player() { host.SetAudioRate(0); }
  void Play() {
    std::string name = "Sound00.Snd";
    std::int16_t count = -1;
    player.PlayWav(name, count);
  }
  HeadlessHost host;
  Machine machine{host};
  FileChannels channels{machine.files()};
  SoundPlayer player{channels, machine};
};

void BM_ReadSoundFileWhole(benchmark::State& state) {
  SoundDirectory directory;
  std::vector<std::uint8_t> buffer;
  for (auto _ : state) {
    ReadWhole(buffer);
  }
}
BENCHMARK(BM_ReadSoundFileWhole)->Unit(benchmark::kMicrosecond);

void BM_PlayWavSound00(benchmark::State& state) {
  SoundDirectory directory;
  Player player;
  for (auto _ : state) {
    player.Play();
  }
  if (!player.machine.soundCard().playing()) {
    state.SkipWithError("the sound did not start");
  }
}
BENCHMARK(BM_PlayWavSound00)->Unit(benchmark::kMicrosecond);

// Both in turn on the same file; ratio = PlayWav time / whole-file read time (target: at
// most 3).
void BM_PlayWavVersusReadWhole(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  SoundDirectory directory;
  Player player;
  std::vector<std::uint8_t> buffer;
  Clock::duration read{}, play{};
  for (auto _ : state) {
    const auto start = Clock::now();
    ReadWhole(buffer);
    const auto middle = Clock::now();
    player.Play();
    const auto end = Clock::now();
    read += middle - start;
    play += end - middle;
  }
  const double readSeconds = std::chrono::duration<double>(read).count();
  const double playSeconds = std::chrono::duration<double>(play).count();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["read_us"] = readSeconds / iterations * 1e6;
  state.counters["playwav_us"] = playSeconds / iterations * 1e6;
  state.counters["ratio"] = playSeconds / readSeconds;
}
BENCHMARK(BM_PlayWavVersusReadWhole)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace gh

BENCHMARK_MAIN();
