// The best score kept beside Score.Dat while another program held it, merged at the next
// start: only a record as the game writes it, only when it is better, removed only once
// Score.Dat holds it safely; a Score.Dat still held has it stand in for the run.
// SPDX-License-Identifier: MIT
#include "app/PendingScore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/HeldFiles.h"
#include "host/SafeFiles.h"
#include "support/FaultyFileCalls.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Outcome = PendingScore::Outcome;

// A whole record of 57 points, its CRLF included. Against it 99 is better, 57 as good and 12
// worse, which is what the merge tests below build on.
constexpr const char* kOld = "57,\"Ann\"\r\n";

// Time moves only when Sleep is called, so a wait costs no real time and its whole length can be
// read from now afterwards.
class FakeClock : public WaitClock {
public:
  double Seconds() override { return now; }
  void Sleep(double seconds) override { now += seconds; }
  double now = 0.0;
};

TEST(ScoreOfRecord, TakesOnlyTheLineTheGameWrites) {
  struct Case {
    std::string bytes;
    std::optional<std::int32_t> score;
  };
  // The score must fit a signed 32-bit number: 2147483647 is taken, one more is refused rather
  // than wrapped. The record with a NUL inside is given its length, 10, because a string made from
  // the bare literal would end at the NUL.
  const std::vector<Case> cases = {
      {"99,\"Bob\"\r\n", 99},
      {"-3,\"\"\r\n", -3},
      {"0,\"a,b c\"\r\n", 0},
      {"2147483647,\"Max\"\r\n", 2147483647},
      {"-2147483648,\"Min\"\r\n", -2147483647 - 1},
      {"2147483648,\"Over\"\r\n", std::nullopt},
      {"", std::nullopt},
      {"99,\"Bob", std::nullopt},        // cut short
      {"99,\"Bob\"\r", std::nullopt},    // cut short
      {"99,\"Bob\"\r\n9", std::nullopt}, // more after it
      {"99,\"Bob\"\r\n\r\n", std::nullopt},
      {" 99,\"Bob\"\r\n", std::nullopt},
      {"+99,\"Bob\"\r\n", std::nullopt},
      {"9 9,\"Bob\"\r\n", std::nullopt},
      {",\"Bob\"\r\n", std::nullopt},
      {"-,\"Bob\"\r\n", std::nullopt},
      {"99,Bob\r\n", std::nullopt},
      {"99,\"Bo\"b\"\r\n", std::nullopt},
      {"99,\"Bo\r\nb\"\r\n", std::nullopt},
      {std::string("99,\"B\0b\"\r\n", 10), std::nullopt},
      {std::string(10, '\0'), std::nullopt}, // a file whose blocks never reached the disk
      {"99,\"" + std::string(256, 'x') + "\"\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    // Both sides are optionals, so a refused record cannot pass for a score of 0.
    EXPECT_EQ(ScoreOfRecord(c.bytes), c.score) << c.bytes;
  }
}

class PendingScoreTest : public ::testing::Test {
protected:
  // The name is relative, as in the tests' own reads and writes, so all of them depend on the same
  // working directory.
  PendingScore Merge() { return MergePendingScore("Score.Dat", calls, held); }

  ScratchDirectory scratch;
  FaultyFileCalls calls;
  FakeClock clock;
  // Members are built in the order they are declared, so clock has to stand before the object that
  // is handed it.
  HeldFiles held{clock};
};

TEST_F(PendingScoreTest, OnlyABetterRecordGoesIntoScoreDatAndNothingElseIsTouched) {
  struct Case {
    const char* what;
    std::optional<std::string> score;   // Score.Dat; none: missing
    std::optional<std::string> pending; // Score.Dat.pending; none: missing
    Outcome outcome;
    // Stays none where Score.Dat was missing: a merge does not make the file, it keeps the pending
    // score for later.
    std::optional<std::string> scoreAfter;
    bool pendingStays;
  };
  // Beats kOld's 57 and the hand-written 98, but loses to the hand-written 100.
  const std::string better = "99,\"Bob\"\r\n";
  const std::vector<Case> cases = {
      {"none kept", kOld, std::nullopt, Outcome::None, kOld, false},
      {"a better score", kOld, better, Outcome::Merged, better, false},
      {"as good a score", kOld, "57,\"Bob\"\r\n", Outcome::Dropped, kOld, false},
      {"a worse score", kOld, "12,\"Bob\"\r\n", Outcome::Dropped, kOld, false},
      // Compared as the game reads Score.Dat: a record written by hand counts as well.
      {"better than a hand-written Score.Dat", "98, Ann\r\n", better, Outcome::Merged, better,
       false},
      {"worse than a hand-written Score.Dat", "100\r\n\"Ann\"", better, Outcome::Dropped,
       "100\r\n\"Ann\"", false},
      {"cut short", kOld, "99,\"Bo", Outcome::Ignored, kOld, true},
      {"empty", kOld, "", Outcome::Ignored, kOld, true},
      {"never reached the disk", kOld, std::string(10, '\0'), Outcome::Ignored, kOld, true},
      {"not the game's record", kOld, "999999\r\n", Outcome::Ignored, kOld, true},
      {"too large", kOld, better + std::string(2000, ' '), Outcome::Ignored, kOld, true},
      {"Score.Dat missing", std::nullopt, better, Outcome::Kept, std::nullopt, true},
      {"Score.Dat holding no record", "", better, Outcome::Kept, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one folder, so what the last one left must go first, or a kept pending file
    // would reach the next row.
    for (const std::string& name : FileNames()) {
      fs::remove(name);
    }
    // An empty string still counts as a value here: it makes an empty Score.Dat, a different case
    // from a missing one.
    if (c.score) {
      WriteBytes("Score.Dat", *c.score);
    }
    if (c.pending) {
      WriteBytes("Score.Dat.pending", *c.pending);
    }
    const PendingScore merged = Merge();
    EXPECT_EQ(merged.outcome, c.outcome) << merged.message;
    // A message is due for each outcome but None, so a start with nothing pending stays silent.
    EXPECT_EQ(merged.message.empty(), c.outcome == Outcome::None) << merged.message;
    if (c.outcome != Outcome::None) {
      EXPECT_NE(merged.message.find("Score.Dat.pending"), std::string::npos) << merged.message;
    }
    EXPECT_EQ(fs::exists("Score.Dat"), c.scoreAfter.has_value());
    if (c.scoreAfter) {
      EXPECT_EQ(ReadBytes("Score.Dat"), *c.scoreAfter);
    }
    EXPECT_EQ(fs::exists("Score.Dat.pending"), c.pendingStays);
    if (c.pendingStays) {
      EXPECT_EQ(ReadBytes("Score.Dat.pending"), *c.pending) << "left as it was";
    }
    EXPECT_FALSE(held.standingIn());
    // The run's reads that find Score.Dat held get what it holds now.
    EXPECT_EQ(held.content(), c.scoreAfter);
  }
}

TEST_F(PendingScoreTest, APendingNameThatIsNoFileIsLeftAsItIsAtOnce) {
  WriteBytes("Score.Dat", kOld);
  for (const char* kind : {"folder", "pipe"}) {
    SCOPED_TRACE(kind);
    // The first round leaves a folder with a file in it, which fs::remove would refuse to delete.
    fs::remove_all("Score.Dat.pending");
    if (std::string(kind) == "folder") {
      fs::create_directory("Score.Dat.pending");
      WriteBytes("Score.Dat.pending/99,\"Bob\"", "");
    } else {
      // Opening a pipe to read normally blocks until a writer comes, and none does here; a merge
      // that opened it that way would hang.
      ASSERT_EQ(::mkfifo("Score.Dat.pending", 0600), 0);
    }
    const PendingScore merged = Merge();
    EXPECT_EQ(merged.outcome, Outcome::Ignored) << merged.message;
    EXPECT_EQ(ReadBytes("Score.Dat"), kOld);
    EXPECT_TRUE(fs::exists(fs::symlink_status("Score.Dat.pending")));
    // A name that is no file is not a file held for a moment, so no time may go into waiting for
    // it.
    EXPECT_EQ(clock.now, 0.0);
  }
}

TEST_F(PendingScoreTest, AScoreDatStillHeldKeepsThePendingScoreStandingInForTheRun) {
  WriteBytes("Score.Dat", kOld);
  WriteBytes("Score.Dat.pending", "99,\"Bob\"\r\n");
  calls.heldFiles = {"Score.Dat"};
  const PendingScore merged = Merge();
  EXPECT_EQ(merged.outcome, Outcome::StandsIn) << merged.message;
  EXPECT_NE(merged.message.find("in use by another program"), std::string::npos);
  // The waits are added up as doubles, hence the tolerance. Only the fake clock moves by 0.95
  // seconds.
  EXPECT_NEAR(clock.now, 0.95, 1e-9) << "at the start Score.Dat is waited for only briefly";
  EXPECT_EQ(ReadBytes("Score.Dat"), kOld);
  EXPECT_EQ(ReadBytes("Score.Dat.pending"), "99,\"Bob\"\r\n");
  EXPECT_TRUE(held.standingIn());
  // While the pending score stands in, a read of Score.Dat is sent to the pending file, so the run
  // sees 99 and not 57.
  EXPECT_EQ(held.PlaceToRead("Score.Dat", calls), "Score.Dat.pending");

  // Let go by the next start: merged then.
  calls.heldFiles.clear();
  // The same held object is used again, so this merge must also end the standing in that the first
  // one began.
  EXPECT_EQ(Merge().outcome, Outcome::Merged);
  EXPECT_EQ(ReadBytes("Score.Dat"), "99,\"Bob\"\r\n");
  EXPECT_EQ(FileNames(), Names{"Score.Dat"});
  EXPECT_FALSE(held.standingIn());
}

TEST_F(PendingScoreTest, EveryCallOfTheMergeFailingOrStoppingLeavesTheBetterScoreSomewhereWhole) {
  const std::string better = "99,\"Bob\"\r\n";
  auto reset = [&] {
    for (const std::string& name : FileNames()) {
      fs::remove(name);
    }
    WriteBytes("Score.Dat", kOld);
    WriteBytes("Score.Dat.pending", better);
  };
  reset();
  // A run without faults counts the file calls of a merge and logs them; the loop below then
  // breaks each one in turn.
  FaultyFileCalls clean;
  ASSERT_EQ(MergePendingScore("Score.Dat", clean, held).outcome, Outcome::Merged);
  const int mergeCalls = clean.callCount();

  int merged = 0, kept = 0;
  for (int call = 1; call <= mergeCalls; ++call) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE((stop ? "stopped before call " : "failing call ") + std::to_string(call) + ": " +
                   clean.log()[static_cast<std::size_t>(call - 1)].call + " " +
                   clean.log()[static_cast<std::size_t>(call - 1)].path);
      reset();
      FaultyFileCalls disk;
      // For call 3, stopAfter = 2 lets two calls through and ends the run before the third, as a
      // kill would; failingCall = 3 makes the third fail and leaves the merge to deal with it.
      if (stop) {
        disk.stopAfter = call - 1;
      } else {
        disk.failingCall = call;
      }
      try {
        MergePendingScore("Score.Dat", disk, held);
      } catch (const FilesStopped&) {
      }
      const std::string score = ReadBytes("Score.Dat");
      EXPECT_TRUE(score == kOld || score == better) << score;
      // The pending file may be gone only if Score.Dat already holds the better score; otherwise
      // that score would exist nowhere.
      if (fs::exists("Score.Dat.pending")) {
        EXPECT_EQ(ReadBytes("Score.Dat.pending"), better);
      } else {
        EXPECT_EQ(score, better) << "the pending score went before Score.Dat held it";
      }
      ++(score == better ? merged : kept);
      // A stopped run has no chance to tidy up and may leave its temporary file. One that merely
      // met a failing call must remove it.
      for (const std::string& name : FileNames()) {
        EXPECT_TRUE(name == "Score.Dat" || name == "Score.Dat.pending" ||
                    (stop && IsTemporaryName("Score.Dat", name)))
            << name;
      }
    }
  }
  // Both ends must occur, which shows that the faults fell on either side of the step that puts
  // the new record in place.
  EXPECT_GT(merged, 0);
  EXPECT_GT(kept, 0);
}

} // namespace
} // namespace gh::test
