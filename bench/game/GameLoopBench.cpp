// The main loop's cost: an iteration that neither moves nor checkpoints, and a whole game
// of 1,000 moves against the bare system calls of its checkpoints alone, in the same run.
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/game/RunningGame.h"
#include "game/MainLoop.h"
#include "tests/support/ScratchDirectory.h"

namespace gh {
namespace {

const std::string kLine = "4,40,14,2,27,0,\"\x02\",\"\x04\",0,\"R\"\r\n";

void BareCheckpointCycle(std::array<char, 512>& buffer) {
  int fd = ::open("Tmp.Dat", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, kLine.data(), kLine.size()) != static_cast<ssize_t>(kLine.size()) ||
      ::ftruncate(fd, static_cast<off_t>(kLine.size())) != 0 || ::close(fd) != 0) {
    throw std::runtime_error("bare write cycle failed");
  }
  fd = ::open("Tmp.Dat", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::read(fd, buffer.data(), buffer.size()) <= 0 || ::close(fd) != 0) {
    throw std::runtime_error("bare read cycle failed");
  }
  benchmark::DoNotOptimize(buffer.data());
}

// Iterations with a speed so large that the player never moves and no checkpoint falls due.
void BM_IterationWithoutMoveOrCheckpoint(benchmark::State& state) {
  ScratchDirectory directory{ScratchDirectory::BesideExecutable()};
  RunningGame running(1 << 30);
  for (auto _ : state) {
    RunIteration(running.game);
  }
  if (running.game.state.playerCol != 20 || !running.game.trap.armed) {
    state.SkipWithError("the iterations moved or did not arm the trap");
  }
}
BENCHMARK(BM_IterationWithoutMoveOrCheckpoint);

// A game of 1,000 moves at speed 4, turning back every 50 moves to stay off the border;
// ratio = the game's time / the bare system calls of the checkpoints it made.
void BM_ThousandMovesVersusTheirCheckpoints(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  ScratchDirectory directory{ScratchDirectory::BesideExecutable()};
  std::array<char, 512> buffer{};
  Clock::duration gameTime{}, bareTime{};
  long checkpoints = 0;
  for (auto _ : state) {
    RunningGame running(4);
    GameState& s = running.game.state;
    long made = 0;
    auto start = Clock::now();
    for (int moves = 0; moves < 1000;) {
      float before = s.playerCol;
      RunIteration(running.game);
      if (s.playerCol != before) {
        ++moves;
        if (moves % 50 == 0) {
          s.direction = s.direction == "R" ? "L" : "R";
        }
      } else if (s.clearTick == 0) {
        ++made;
      }
    }
    auto middle = Clock::now();
    for (long i = 0; i < made; ++i) {
      BareCheckpointCycle(buffer);
    }
    auto end = Clock::now();
    gameTime += middle - start;
    bareTime += end - middle;
    checkpoints = made;
  }
  state.counters["checkpoints"] = static_cast<double>(checkpoints);
  state.counters["ratio"] = std::chrono::duration<double>(gameTime).count() /
                            std::chrono::duration<double>(bareTime).count();
  state.SetLabel(directory.OnTmpfs() ? "tmpfs: not the disk" : "build disk");
}
BENCHMARK(BM_ThousandMovesVersusTheirCheckpoints)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace gh

BENCHMARK_MAIN();
