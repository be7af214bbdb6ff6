// The crash sweep: the same whole game with the disk stopping dead after call N (no later
// call reaches it, as at a kill or a power cut), for every N of the game: the best score is
// the old one or the new one whole, and Tmp.Dat a whole record or absent. What a stopped save
// leaves behind goes at the next save.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "SweptDisk.h"
#include "WholeGame.h"
#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "runtime/Record.h"
#include "support/FaultyDosFiles.h"

namespace gh::test {
namespace {

// The number (1-based) of the first call of this kind on a name starting with file, from the
// call numbered from on; 0 for none.
int FindCall(const FaultyDosFiles& disk, DosCall call, const std::string& file, int from = 1) {
  for (int n = from; n <= disk.callCount(); ++n) {
    const FaultyDosFiles::LoggedCall& logged = disk.log()[static_cast<std::size_t>(n - 1)];
    if (logged.call == call && logged.file.starts_with(file)) {
      return n;
    }
  }
  return 0;
}

class CrashSweepTest : public ::testing::TestWithParam<FileSystem> {};

TEST_P(CrashSweepTest, TheDiskStoppingAfterEveryCallOfAWholeGame) {
  const SweptDisk disk(GetParam());
  if (!disk.available()) {
    GTEST_SKIP() << disk.reason();
  }
  ::alarm(240);
  GameFolder folder(disk.root());
  FaultyDosFiles clean;
  clean.flushesToTheDisk = false;
  ASSERT_TRUE(PlayWholeGame(clean).choseExit);
  // Every record the checkpoints wrote: Tmp.Dat must start with one of them whole.
  std::set<std::string> checkpoints;
  for (const FaultyDosFiles::LoggedCall& call : clean.log()) {
    if (call.call == DosCall::Write && call.file.starts_with("Tmp.Dat")) {
      checkpoints.insert(call.bytes);
    }
  }
  ASSERT_GT(checkpoints.size(), 2u);

  int leftBehind = 0;
  for (int stopAfter = 0; stopAfter < clean.callCount(); ++stopAfter) {
    const FaultyDosFiles::LoggedCall& next = clean.log()[static_cast<std::size_t>(stopAfter)];
    SCOPED_TRACE("stopped before call " + std::to_string(stopAfter + 1) + ": " + NameOf(next.call) +
                 " " + next.file);
    folder.Reset();
    {
      FaultyDosFiles disk;
      disk.flushesToTheDisk = false;
      disk.stopAfter = stopAfter;
      const GameEnd end = PlayWholeGame(disk);
      ASSERT_TRUE(end.diskStopped) << end.report;
    }
    const std::string score = folder.Read("Score.Dat");
    EXPECT_TRUE(IsWholeScore(score)) << score;
    if (std::filesystem::exists(folder.path() / "Tmp.Dat")) {
      const std::string tmp = folder.Read("Tmp.Dat");
      const std::string firstLine = tmp.substr(0, tmp.find("\r\n") + 2);
      EXPECT_TRUE(checkpoints.contains(firstLine)) << "Tmp.Dat: " << tmp;
    }

    // Only temporary files may be left, and the next save of their file takes them away.
    const std::vector<std::string> leftovers = folder.Leftovers();
    if (!leftovers.empty()) {
      ++leftBehind;
      for (const std::string& name : leftovers) {
        EXPECT_TRUE(name.ends_with(".new")) << name;
      }
      DosFiles dos;
      FileChannels channels(dos);
      WriteRecord(channels, "Score.Dat", 5, {7, std::string("Next")}, WriteMethod::SafeReplace);
      WriteRecord(channels, "Tmp.Dat", 1, {7}, WriteMethod::InPlace);
      EXPECT_EQ(folder.Leftovers(), std::vector<std::string>{});
      EXPECT_EQ(folder.Read("Score.Dat"), "7,\"Next\"\r\n");
    }
  }
  ::alarm(0);

  // The save: from the check of the old file's access to the close of the new one; the first
  // checkpoint: from its write to the close of its read back.
  const int saveFirst = FindCall(clean, DosCall::CheckWriteAccess, "Score.Dat");
  const int saveLast = FindCall(clean, DosCall::Close, "Score.Dat", saveFirst);
  const int checkpointFirst = FindCall(clean, DosCall::OpenWrite, "Tmp.Dat");
  const int checkpointLast =
      FindCall(clean, DosCall::Close, "Tmp.Dat", FindCall(clean, DosCall::OpenRead, "Tmp.Dat"));
  std::printf("crash sweep on %s: the disk stopped dead after each of the %d file calls of a whole "
              "game, the new best score's save (calls %d-%d) and the first checkpoint (calls "
              "%d-%d) among them; %d stops left a temporary file, each gone at the next save\n",
              NameOf(GetParam()), clean.callCount(), saveFirst, saveLast, checkpointFirst,
              checkpointLast, leftBehind);
  EXPECT_GT(leftBehind, 0) << "no stop fell inside a save";
}

INSTANTIATE_TEST_SUITE_P(EveryFileSystem, CrashSweepTest, ::testing::ValuesIn(kSweptFileSystems),
                         [](const ::testing::TestParamInfo<FileSystem>& info) {
                           return std::string(NameOf(info.param));
                         });

} // namespace
} // namespace gh::test
