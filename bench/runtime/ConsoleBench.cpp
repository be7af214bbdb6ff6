// Costs of the console operations the game's busy loops lean on, each beside a baseline
// measured in the same run: the bare work that the operation cannot avoid.
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include "bench/RowFillBaseline.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "platform/Vga.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"

namespace {

struct Unthrottled {
  gh::HeadlessHost host;
  gh::Machine machine{host, gh::MachineOptions{.pollRate = 0.0, .portTracePath = {}}};
  gh::FileChannels channels{machine.files()};
  gh::Console console{machine, channels};

  Unthrottled() {
    console.SetScreenMode(gh::Console::kMode640x480);
    console.SetColor(15);
  }
};

// ReadKey with nothing typed: one poll of the machine and an empty result.
void BM_ReadKeyEmpty(benchmark::State& state) {
  Unthrottled pc;
  for (auto _ : state) {
    std::string key = pc.console.ReadKey();
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_ReadKeyEmpty);

// Baseline: handing back an empty string through a call the compiler cannot see through.
[[gnu::noinline]] std::string EmptyKey() {
  return {};
}
void BM_BaselineEmptyString(benchmark::State& state) {
  for (auto _ : state) {
    std::string key = EmptyKey();
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_BaselineEmptyString);

const std::string kLine(80, 'W');

// An 80-character line printed from column 1 of row 1 with a line end (no scrolling).
void BM_PrintLine(benchmark::State& state) {
  Unthrottled pc;
  for (auto _ : state) {
    pc.console.Locate(1, 1);
    pc.console.PrintText(kLine, true);
  }
  benchmark::DoNotOptimize(pc.machine.vga().Pixel(0, 0));
}
BENCHMARK(BM_PrintLine);

// The same line at the foot of the text window, so that every print scrolls 29 rows.
void BM_PrintLineScrolling(benchmark::State& state) {
  Unthrottled pc;
  for (auto _ : state) {
    pc.console.Locate(29, 1);
    pc.console.PrintText(kLine, true);
  }
  benchmark::DoNotOptimize(pc.machine.vga().Pixel(0, 0));
}
BENCHMARK(BM_PrintLineScrolling);

BENCHMARK(gh::BM_BaselineRowFill640x480);

} // namespace

BENCHMARK_MAIN();
