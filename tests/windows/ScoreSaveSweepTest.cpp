// The best score's save over the Windows file code, swept: the whole game of the reliability
// sweeps played once for each call of the save (from the check of Score.Dat's access to the
// close of its new file) failing with each kind of failure that can strike it, and once with
// the disk stopping dead before each of those calls and after the last. Score.Dat is the old
// score or the new one whole every time; a failure leaves no file behind, and what a stop
// leaves is a save's new file, which the next save takes away. (The native build sweeps every
// call of the game; under Wine each game costs a quarter of a second.)
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DosFiles.h"
#include "reliability/WholeGame.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"
#include "support/FaultyDosFiles.h"

namespace gh::test {
namespace {

// The numbers (1-based) of the save's calls: from its CheckWriteAccess on Score.Dat to the
// close of the file it wrote.
std::vector<int> SaveCalls(const FaultyDosFiles& disk) {
  std::vector<int> calls;
  for (int n = 1; n <= disk.callCount(); ++n) {
    const FaultyDosFiles::LoggedCall& logged = disk.log()[static_cast<std::size_t>(n - 1)];
    const bool first =
        calls.empty() && logged.call == DosCall::CheckWriteAccess && logged.file == "Score.Dat";
    if (first || !calls.empty()) {
      calls.push_back(n);
    }
    if (!calls.empty() && logged.call == DosCall::Close && logged.file.starts_with("Score.Dat")) {
      break;
    }
  }
  return calls;
}

TEST(ScoreSaveSweep, EveryCallOfTheSaveFailingOrTheDiskStoppingThereKeepsAScoreWhole) {
  GameFolder folder;
  FaultyDosFiles clean;
  clean.flushesToTheDisk = false;
  ASSERT_TRUE(PlayWholeGame(clean).choseExit);
  const std::string newScore = folder.Read("Score.Dat");
  ASSERT_NE(newScore, GameFolder::kOldScore);
  const std::vector<int> save = SaveCalls(clean);
  ASSERT_GE(save.size(), 5u); // the check, the new file, its write, its flush, the rename...

  int runs = 0, keptOld = 0, savedNew = 0;
  for (const int call : save) {
    const FaultyDosFiles::LoggedCall& logged = clean.log()[static_cast<std::size_t>(call - 1)];
    for (const DiskFault fault : kEveryDiskFault) {
      if (!CanStrike(fault, logged.call)) {
        continue;
      }
      SCOPED_TRACE("call " + std::to_string(call) + ": " + NameOf(logged.call) + " " + logged.file +
                   " fails with " + NameOf(fault));
      folder.Reset();
      FaultyDosFiles disk;
      disk.flushesToTheDisk = false;
      disk.failingCall = call;
      disk.failure = fault;
      EXPECT_TRUE(PlayWholeGame(disk).ended);
      const std::string score = folder.Read("Score.Dat");
      EXPECT_TRUE(IsWholeScore(score)) << score;
      EXPECT_EQ(folder.Leftovers(), std::vector<std::string>{});
      ++runs;
      keptOld += score == GameFolder::kOldScore ? 1 : 0;
      savedNew += score == newScore ? 1 : 0;
    }
  }
  EXPECT_GT(keptOld, 0) << "no failure kept the old score";

  int leftBehind = 0;
  std::vector<int> stops(save.begin(), save.end());
  stops.push_back(save.back() + 1);
  for (const int stop : stops) {
    SCOPED_TRACE("the disk stopped before call " + std::to_string(stop));
    folder.Reset();
    {
      FaultyDosFiles disk;
      disk.flushesToTheDisk = false;
      disk.stopAfter = stop - 1;
      ASSERT_TRUE(PlayWholeGame(disk).diskStopped);
    }
    const std::string score = folder.Read("Score.Dat");
    EXPECT_TRUE(IsWholeScore(score)) << score;
    const std::vector<std::string> leftovers = folder.Leftovers();
    for (const std::string& name : leftovers) {
      EXPECT_TRUE(name.starts_with("Score.Dat.") && name.ends_with(".new")) << name;
    }
    if (!leftovers.empty()) {
      ++leftBehind;
      DosFiles dos;
      FileChannels channels(dos);
      WriteRecord(channels, "Score.Dat", 5, {7, std::string("Next")}, WriteMethod::SafeReplace);
      EXPECT_EQ(folder.Leftovers(), std::vector<std::string>{});
      EXPECT_EQ(folder.Read("Score.Dat"), "7,\"Next\"\r\n");
    }
  }
  EXPECT_GT(leftBehind, 0) << "no stop fell inside the save";
  std::printf("Score.Dat save sweep: %zu calls of the save, %d failures (%d kept the old score, "
              "%d saved the new one), %zu stops (%d left a new file, gone at the next save)\n",
              save.size(), runs, keptOld, savedNew, stops.size(), leftBehind);
}

} // namespace
} // namespace gh::test
