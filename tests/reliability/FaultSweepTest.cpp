// The fault sweep: a whole game (title, menu, a game with checkpoints and a pickup, game over,
// a new best score with its name, the menu again, Exit Game) played once for every call it
// makes to the DOS file services, with that one call failing, for every kind of failure a
// disk gives. Whatever fails, the program ends with the report the failure maps to, or goes
// on as the error trap prescribes; it never hangs or crashes, the best score is the old one
// or the new one whole, and no temporary file is left.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "SweptDisk.h"
#include "WholeGame.h"
#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"
#include "support/FaultyDosFiles.h"

namespace gh::test {
namespace {

// The message of a fatal report ("\r\nDisk full in line ..."), or of a line on standard
// error ("glimmerhunter: Disk full at ...").
std::string ReportMessage(const std::string& report) {
  const std::size_t start = report.find_first_not_of("\r\n");
  return start == std::string::npos ? "" : report.substr(start, report.find(" in line") - start);
}
std::string FirstLogMessage(const std::string& log) {
  const std::string prefix = "glimmerhunter: ";
  if (!log.starts_with(prefix)) {
    return "";
  }
  return log.substr(prefix.size(), log.find(" at ") - prefix.size());
}

// The run-time error's message that a failure of the disk comes out as.
std::string MappedMessage(DiskFault fault) {
  const DosError error = fault == DiskFault::ShortWrite ? DosError::DiskFull : ErrorOf(fault);
  return std::string(MessageFor(static_cast<int>(ErrorCodeFor(error))));
}

class FaultSweepTest : public ::testing::TestWithParam<std::tuple<DiskFault, FileSystem>> {};

TEST_P(FaultSweepTest, EveryCallFailingInTurn) {
  const DiskFault fault = std::get<0>(GetParam());
  const std::string mapped = MappedMessage(fault);
  const SweptDisk disk(std::get<1>(GetParam()));
  if (!disk.available()) {
    GTEST_SKIP() << disk.reason();
  }
  ::alarm(240); // a hang ends the test instead of the whole run

  GameFolder folder(disk.root());
  FaultyDosFiles clean;
  clean.flushesToTheDisk = false;
  const GameEnd cleanEnd = PlayWholeGame(clean);
  ASSERT_TRUE(cleanEnd.ended && cleanEnd.choseExit && cleanEnd.report.empty())
      << cleanEnd.report << cleanEnd.log;
  const std::string newScore = folder.Read("Score.Dat");
  ASSERT_NE(newScore, GameFolder::kOldScore);
  ASSERT_TRUE(IsWholeScore(newScore)) << newScore;

  int runs = 0, reported = 0, trappedFirst = 0, wentOn = 0, newBest = 0;
  std::set<std::string> kinds;
  for (int call = 1; call <= clean.callCount(); ++call) {
    const FaultyDosFiles::LoggedCall& failing = clean.log()[static_cast<std::size_t>(call - 1)];
    if (!CanStrike(fault, failing.call)) {
      continue;
    }
    SCOPED_TRACE("call " + std::to_string(call) + ": " + NameOf(failing.call) + " " + failing.file +
                 " fails with " + NameOf(fault));
    folder.Reset();
    FaultyDosFiles disk;
    disk.flushesToTheDisk = false;
    disk.failingCall = call;
    disk.failure = fault;
    const GameEnd end = PlayWholeGame(disk);
    ++runs;
    kinds.insert(NameOf(failing.call));

    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0);
    EXPECT_FALSE(end.gaveUp) << "the program waited for nothing a player could give";
    if (!end.report.empty()) {
      // Ended with the report of the failure, or with one that followed from it after the
      // trap took the failure first (standard error then names it first).
      const bool mappedReport = ReportMessage(end.report) == mapped;
      const bool mappedFirst = FirstLogMessage(end.log) == mapped;
      EXPECT_TRUE(mappedReport || mappedFirst) << end.report << end.log;
      reported += mappedReport ? 1 : 0;
      trappedFirst += mappedReport ? 0 : 1;
    } else {
      // Went on: the failure was one the program may pass over, or the trap took it and the
      // game went on from its checkpoint to the end.
      EXPECT_TRUE(end.choseExit) << "ended without a report before Exit Game";
      if (!end.log.empty()) {
        EXPECT_EQ(FirstLogMessage(end.log), mapped) << end.log;
        EXPECT_NE(end.log.find("the game goes on from its checkpoint"), std::string::npos);
      }
      ++wentOn;
    }
    const std::string score = folder.Read("Score.Dat");
    EXPECT_TRUE(IsWholeScore(score)) << score;
    newBest += score == newScore ? 1 : 0;
    EXPECT_EQ(folder.Leftovers(), std::vector<std::string>{});
  }
  ::alarm(0);

  std::string kindList;
  for (const std::string& kind : kinds) {
    kindList += (kindList.empty() ? "" : ", ") + kind;
  }
  std::printf("fault sweep, %s on %s: %d of %d file calls of a whole game failed in turn (%s); %d "
              "ended with the %s report, %d with a later one after the trap took it, %d went "
              "on to Exit Game; %d saved the new best score, the rest kept the old one\n",
              NameOf(fault), NameOf(std::get<1>(GetParam())), runs, clean.callCount(),
              kindList.c_str(), reported, mapped.c_str(), trappedFirst, wentOn, newBest);
  EXPECT_GT(runs, 0);
  EXPECT_GT(reported + trappedFirst, 0) << "no failure reached the player at all";
}

INSTANTIATE_TEST_SUITE_P(EveryDiskFault, FaultSweepTest,
                         ::testing::Combine(::testing::ValuesIn(kEveryDiskFault),
                                            ::testing::ValuesIn(kSweptFileSystems)),
                         [](const ::testing::TestParamInfo<FaultSweepTest::ParamType>& info) {
                           std::string name = NameOf(std::get<0>(info.param));
                           std::string id;
                           for (const char c : name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) {
                               id += c;
                             }
                           }
                           return id + "On" + NameOf(std::get<1>(info.param));
                         });

} // namespace
} // namespace gh::test
