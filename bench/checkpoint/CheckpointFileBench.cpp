// The checkpoint's file work: WriteRecord + ReadRecord of the checkpoint record on Tmp.Dat,
// against the bare system calls of the same in-place cycle, in the same directory on the
// disk that holds the build (not a tmpfs, where nothing ever reaches a disk).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchDirectory.h"
#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"

namespace gh {
namespace {

namespace fs = std::filesystem;

// The kept members of the game state, as the checkpoint writes and reads them.
struct Checkpoint {
  std::int32_t speed = 12;
  float playerCol = 40, playerRow = 14, objectCol = 55, objectRow = 20;
  std::int32_t score = 3;
  std::string playerGlyph = "\x02", objectGlyph = "\x04";
  std::int32_t tick = 7;
  std::string direction = "R";
};

const std::string kLine = "12,40,14,55,20,3,\"\x02\",\"\x04\",7,\"R\"\r\n"; // 32 bytes

void RecordCycle(FileChannels& channels, Checkpoint& c) {
  WriteRecord(channels, "Tmp.Dat", 1,
              {c.speed, c.playerCol, c.playerRow, c.objectCol, c.objectRow, c.score, c.playerGlyph,
               c.objectGlyph, c.tick, c.direction},
              WriteMethod::InPlace);
  ReadRecord(channels, "Tmp.Dat", 2,
             {&c.speed, &c.playerCol, &c.playerRow, &c.objectCol, &c.objectRow, &c.score,
              &c.playerGlyph, &c.objectGlyph, &c.tick, &c.direction});
}

void BareCycle(std::array<char, 512>& buffer) {
  int fd = ::open("Tmp.Dat", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, kLine.data(), kLine.size()) != static_cast<ssize_t>(kLine.size()) ||
      ::ftruncate(fd, static_cast<off_t>(kLine.size())) != 0 || ::close(fd) != 0) {
    throw std::runtime_error("bare write cycle failed");
  }
  fd = ::open("Tmp.Dat", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::read(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(kLine.size()) ||
      ::close(fd) != 0) {
    throw std::runtime_error("bare read cycle failed");
  }
  benchmark::DoNotOptimize(buffer.data());
}

void LabelDisk(benchmark::State& state, const BenchDirectory& directory) {
  state.SetLabel(directory.OnTmpfs() ? "tmpfs: not the disk" : "build disk");
}

void BM_BareInPlaceCycle(benchmark::State& state) {
  BenchDirectory directory;
  std::array<char, 512> buffer{};
  for (auto _ : state) {
    BareCycle(buffer);
  }
  LabelDisk(state, directory);
}
BENCHMARK(BM_BareInPlaceCycle)->Unit(benchmark::kMicrosecond);

void BM_CheckpointRecordCycle(benchmark::State& state) {
  BenchDirectory directory;
  DosFiles dos;
  FileChannels channels(dos);
  Checkpoint checkpoint;
  for (auto _ : state) {
    RecordCycle(channels, checkpoint);
  }
  if (checkpoint.direction != "R" || checkpoint.tick != 7) {
    state.SkipWithError("the record did not come back");
  }
  LabelDisk(state, directory);
}
BENCHMARK(BM_CheckpointRecordCycle)->Unit(benchmark::kMicrosecond);

// Both cycles in turn on the same file, so that the disk and the page cache treat them alike;
// ratio = record cycle time / bare cycle time (target: at most 1.5).
void BM_CheckpointRecordVersusBare(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  BenchDirectory directory;
  DosFiles dos;
  FileChannels channels(dos);
  Checkpoint checkpoint;
  std::array<char, 512> buffer{};
  Clock::duration bare{}, record{};
  for (auto _ : state) {
    const auto start = Clock::now();
    BareCycle(buffer);
    const auto middle = Clock::now();
    RecordCycle(channels, checkpoint);
    const auto end = Clock::now();
    bare += middle - start;
    record += end - middle;
  }
  const double bareSeconds = std::chrono::duration<double>(bare).count();
  const double recordSeconds = std::chrono::duration<double>(record).count();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["bare_us"] = bareSeconds / iterations * 1e6;
  state.counters["record_us"] = recordSeconds / iterations * 1e6;
  state.counters["ratio"] = recordSeconds / bareSeconds;
  LabelDisk(state, directory);
}
BENCHMARK(BM_CheckpointRecordVersusBare)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace gh

BENCHMARK_MAIN();
