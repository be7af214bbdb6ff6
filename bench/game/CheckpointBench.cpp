// The checkpoint itself (its record written to Tmp.Dat, the full reset, the record read
// back), against the bare system calls of the same in-place cycle on the same bytes, in the
// same directory on the disk that holds the build (not a tmpfs, where nothing ever reaches a
// disk).
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/game/RunningGame.h"
#include "game/Checkpoint.h"
#include "tests/support/ScratchDirectory.h"

namespace gh {
namespace {

namespace fs = std::filesystem;

// A game standing at a checkpoint, on the headless machine in the scratch directory.
struct CheckpointedGame {
  // A game in play: the running game with a score and a step under way.
  CheckpointedGame() {
    running.game.state.score = 3;
    running.game.state.tick = 7;
  }
  // The checkpoint's own code, and whether it read the game back.
  bool Cycle() {
    Checkpoint(running.game);
    const GameState& s = running.game.state;
    return s.direction == "R" && s.tick == 7 && s.score == 3 && s.speed == 12;
  }

  RunningGame running{12};
};

// The bytes a checkpoint of that game writes, taken from the checkpoint itself, so that the
// bare cycle always moves the same bytes as the one it is measured against.
std::string CheckpointLine() {
  CheckpointedGame checkpointed;
  checkpointed.Cycle();
  std::ifstream in("Tmp.Dat", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BareCycle(const std::string& line, std::array<char, 512>& buffer) {
  int fd = ::open("Tmp.Dat", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
      ::ftruncate(fd, static_cast<off_t>(line.size())) != 0 || ::close(fd) != 0) {
    throw std::runtime_error("bare write cycle failed");
  }
  fd = ::open("Tmp.Dat", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::read(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(line.size()) ||
      ::close(fd) != 0) {
    throw std::runtime_error("bare read cycle failed");
  }
  benchmark::DoNotOptimize(buffer.data());
}

void LabelDisk(benchmark::State& state, const ScratchDirectory& directory) {
  state.SetLabel(directory.OnTmpfs() ? "tmpfs: not the disk" : "build disk");
}

void BM_BareInPlaceCycle(benchmark::State& state) {
  ScratchDirectory directory{ScratchDirectory::BesideExecutable()};
  const std::string line = CheckpointLine();
  std::array<char, 512> buffer{};
  for (auto _ : state) {
    BareCycle(line, buffer);
  }
  LabelDisk(state, directory);
}
BENCHMARK(BM_BareInPlaceCycle)->Unit(benchmark::kMicrosecond);

void BM_CheckpointCycle(benchmark::State& state) {
  ScratchDirectory directory{ScratchDirectory::BesideExecutable()};
  CheckpointedGame checkpointed;
  bool back = true;
  for (auto _ : state) {
    back = checkpointed.Cycle() && back;
  }
  if (!back) {
    state.SkipWithError("the checkpoint did not read the game back");
  }
  LabelDisk(state, directory);
}
BENCHMARK(BM_CheckpointCycle)->Unit(benchmark::kMicrosecond);

// Both cycles in turn on the same file, so that the disk and the page cache treat them alike;
// ratio = checkpoint time / bare cycle time (target: at most 1.5).
void BM_CheckpointVersusBare(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  ScratchDirectory directory{ScratchDirectory::BesideExecutable()};
  const std::string line = CheckpointLine();
  CheckpointedGame checkpointed;
  std::array<char, 512> buffer{};
  Clock::duration bare{}, record{};
  for (auto _ : state) {
    const auto start = Clock::now();
    BareCycle(line, buffer);
    const auto middle = Clock::now();
    checkpointed.Cycle();
    const auto end = Clock::now();
    bare += middle - start;
    record += end - middle;
  }
  const double bareSeconds = std::chrono::duration<double>(bare).count();
  const double recordSeconds = std::chrono::duration<double>(record).count();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["bare_us"] = bareSeconds / iterations * 1e6;
  state.counters["checkpoint_us"] = recordSeconds / iterations * 1e6;
  state.counters["ratio"] = recordSeconds / bareSeconds;
  LabelDisk(state, directory);
}
BENCHMARK(BM_CheckpointVersusBare)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace gh
