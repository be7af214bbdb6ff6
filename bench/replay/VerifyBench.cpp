// --verify's replay of the committed whole game, as emulated seconds per real second, beside
// the same replay with its frames left unlooked at: how close the full check comes to the bare
// game logic.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "replay/ReplayComparison.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"

namespace {

const std::filesystem::path kGolden =
    std::filesystem::path(GH_SOURCE_DIR) / "tests/data/replays/whole-game.ghreplay";

double SecondsOf(const gh::Replay& replay, bool checkFrames, double& played) {
  gh::ReplayComparison comparison;
  std::string failure;
  const auto start = std::chrono::steady_clock::now();
  gh::ReplayOptions options;
  options.checkFrames = checkFrames;
  if (!gh::RunReplay(replay, {GH_GAME_DIR, {}}, nullptr, comparison, failure, options)) {
    throw std::runtime_error(failure);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (checkFrames && !comparison.agree()) {
    throw std::runtime_error("the golden replay no longer agrees: " + comparison.firstDifference);
  }
  played = comparison.replayedSeconds;
  return took.count();
}

void BM_VerifyWholeGame(benchmark::State& state) {
  gh::Replay replay;
  std::string failure;
  if (!gh::ReadReplayFile(kGolden, replay, failure)) {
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
BENCHMARK(BM_VerifyWholeGame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
