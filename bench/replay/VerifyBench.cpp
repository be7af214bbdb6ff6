// --verify's speed as emulated seconds per real second: the real program on each golden
// replay, process start and all, beside the replay played in this process with its frames
// checked and with them left unlooked at (how close the full check comes to the bare game).
// SPDX-License-Identifier: MIT
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "replay/Replay.h"
#include "replay/ReplayComparison.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"

namespace {

const std::filesystem::path kGoldenFolder =
    std::filesystem::path(GH_SOURCE_DIR) / "tests/data/replays";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double SecondsOf(const gh::Replay& replay, bool checkFrames, double& played) {
  gh::ReplayComparison comparison;
  std::string failure;
  const auto start = std::chrono::steady_clock::now();
  gh::ReplayOptions options;
  options.checkFrames = checkFrames;
  if (!gh::RunReplay(replay, {GH_GAME_DIR, {}}, nullptr, comparison, failure, options)) {
    throw std::runtime_error(failure);
  }
  const double took = SecondsSince(start);
  if (checkFrames && !comparison.agree()) {
    throw std::runtime_error("the golden replay no longer agrees: " + comparison.firstDifference);
  }
  played = comparison.replayedSeconds;
  return took;
}

void BM_VerifyInProcess(benchmark::State& state, const char* name) {
  gh::Replay replay;
  std::string failure;
  if (!gh::ReadReplayFile(kGoldenFolder / name, replay, failure)) {
    state.SkipWithError(failure.c_str());
    return;
  }
  double full = 0.0, bare = 0.0, played = 0.0;
  for (auto _ : state) {
    // Alternately, so that both see the same machine state.
    full += SecondsOf(replay, true, played);
    bare += SecondsOf(replay, false, played);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["played_s"] = played;
  state.counters["full_x_real_time"] = played * runs / full;
  state.counters["bare_x_real_time"] = played * runs / bare;
  state.counters["full_over_bare_time"] = full / bare;
}

// The program measured: this build's, or another's named by GH_BENCH_PROGRAM (to set an
// earlier build beside this one under the same load).
const char* Program() {
  const char* other = std::getenv("GH_BENCH_PROGRAM");
  return other != nullptr && *other != '\0' ? other : GH_EXECUTABLE;
}

// Runs `glimmerhunter --verify replay` in the game folder and returns its standard output;
// cpuSeconds gets the processor time it took (user and system), which other work on the
// machine does not stretch as it does the wall time.
std::string VerifyOutput(const std::filesystem::path& replay, double& cpuSeconds) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    throw std::runtime_error("no pipe");
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], 1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    if (::chdir(GH_GAME_DIR) != 0) {
      ::_exit(127);
    }
    ::execl(Program(), Program(), "--verify", replay.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("--verify of " + replay.string() + " did not agree:\n" + output);
  }
  return output;
}

// The emulated seconds --verify says it replayed ("replayed   25.4 s of play").
double PlayedSeconds(const std::string& output) {
  const std::size_t at = output.find("replayed  ");
  if (at == std::string::npos) {
    throw std::runtime_error("--verify said no length:\n" + output);
  }
  return std::strtod(output.c_str() + at + 10, nullptr);
}

void BM_VerifyProgram(benchmark::State& state, const char* name) {
  double played = 0.0, took = 0.0, cpu = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double cpuSeconds = 0.0;
    const std::string output = VerifyOutput(kGoldenFolder / name, cpuSeconds);
    took += SecondsSince(start);
    cpu += cpuSeconds;
    played = PlayedSeconds(output);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["played_s"] = played;
  state.counters["x_real_time"] = played * runs / took;
  state.counters["x_cpu_time"] = played * runs / cpu;
}

BENCHMARK_CAPTURE(BM_VerifyInProcess, whole_game, "whole-game.ghreplay")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_VerifyInProcess, trapped_error, "trapped-error.ghreplay")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
// A few hundred starts each: the figures are the mean of them.
BENCHMARK_CAPTURE(BM_VerifyProgram, whole_game, "whole-game.ghreplay")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
BENCHMARK_CAPTURE(BM_VerifyProgram, trapped_error, "trapped-error.ghreplay")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);
BENCHMARK_CAPTURE(BM_VerifyProgram, window_closed, "window-closed.ghreplay")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

} // namespace

BENCHMARK_MAIN();
