// --export of a long game (bench/export/long-game.ghreplay, two and a half minutes of play) as
// WebM at scale 1 and 2 and as WAV, each beside --verify's replay of the same game in the same
// run: seconds taken, multiples of real time, the file's kilobytes per minute of play, and
// the export's time over the verification's.
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "replay/GameFiles.h"
#include "replay/Replay.h"
#include "replay/ReplayComparison.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"
#include "replay/export/ExportRequest.h"
#include "replay/export/Exporter.h"
#include "tests/support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

const fs::path kLongGame = fs::path(GH_SOURCE_DIR) / "bench/export/long-game.ghreplay";
const gh::ReplayFolders kGameFiles{GH_GAME_DIR, {}};

using Steady = std::chrono::steady_clock;

double Since(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// --verify's replay of the game: the baseline, and the game's length in emulated seconds.
double Verify(const gh::Replay& replay, double& played) {
  gh::ReplayComparison comparison;
  std::string failure;
  const Steady::time_point start = Steady::now();
  if (!gh::RunReplay(replay, kGameFiles, nullptr, comparison, failure)) {
    throw std::runtime_error(failure);
  }
  const double took = Since(start);
  if (!comparison.agree()) {
    throw std::runtime_error("the long game no longer agrees: " + comparison.firstDifference);
  }
  played = comparison.replayedSeconds;
  return took;
}

double Export(const gh::Replay& replay, const fs::path& file, int scale, double& kilobytes) {
  gh::ExportRequest request;
  request.output = file;
  request.format = *gh::FormatOfPath(file);
  request.scale = scale;
  std::string failure;
  const Steady::time_point start = Steady::now();
  if (!gh::ExportReplay(replay, kGameFiles, request, failure)) {
    throw std::runtime_error(failure);
  }
  const double took = Since(start);
  kilobytes = static_cast<double>(fs::file_size(file)) / 1024.0;
  return took;
}

void ExportBeside(benchmark::State& state, const char* name, int scale) {
  gh::Replay replay;
  std::string failure;
  if (!gh::ReadReplayFile(kLongGame, replay, failure)) {
    state.SkipWithError(failure.c_str());
    return;
  }
  gh::ScratchDirectory scratch(fs::temp_directory_path(), gh::ScratchDirectory::Enter::No);
  double verified = 0.0, exported = 0.0, played = 0.0, kilobytes = 0.0;
  for (auto _ : state) {
    // One after the other, so that both see the same machine state.
    verified += Verify(replay, played);
    exported += Export(replay, scratch.path() / name, scale, kilobytes);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["played_s"] = played;
  state.counters["export_s"] = exported / runs;
  state.counters["export_x_real_time"] = played * runs / exported;
  state.counters["verify_x_real_time"] = played * runs / verified;
  state.counters["export_over_verify_time"] = exported / verified;
  state.counters["kB_per_minute"] = kilobytes / (played / 60.0);
}

void BM_ExportWebmScale1(benchmark::State& state) {
  ExportBeside(state, "game.webm", 1);
}
void BM_ExportWebmScale2(benchmark::State& state) {
  ExportBeside(state, "game.webm", 2);
}
void BM_ExportWav(benchmark::State& state) {
  ExportBeside(state, "game.wav", 1);
}
BENCHMARK(BM_ExportWebmScale1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportWebmScale2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportWav)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
