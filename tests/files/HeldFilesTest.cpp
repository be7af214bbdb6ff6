// Files that another program holds: the waits with their growing pauses, and the best score's
// stand-in, made, read and removed again, over a disk whose files can be held (EBUSY, as
// Windows' sharing violations) and whose calls can fail or stop.
// SPDX-License-Identifier: MIT
#include "host/HeldFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "host/FileCalls.h"
#include "host/SafeFiles.h"
#include "support/FaultyFileCalls.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr const char* kOld = "57,\"Ann\"\r\n";
constexpr const char* kNew = "99,\"Bob\"\r\n";
constexpr const char* kNewer = "120,\"Cy\"\r\n";

// A clock that moves only by the sleeps it is asked for.
class FakeClock : public WaitClock {
public:
  // Time stands still between sleeps, so a wait loop that checks the clock without sleeping would
  // never end here.
  double Seconds() override { return now; }
  void Sleep(double seconds) override {
    sleeps.push_back(seconds);
    now += seconds;
  }
  double Slept() const { return std::accumulate(sleeps.begin(), sleeps.end(), 0.0); }

  // Not zero, so code that took Seconds() for the time waited, instead of a difference, would run
  // out of patience at once.
  double now = 1000.0;
  // Tests clear this to measure one stage alone; now keeps its value, so time does not run
  // backwards.
  std::vector<double> sleeps;
};

// What the window was told, one line each.
class SeenWaits : public HeldFileObserver {
public:
  void Waiting(const std::string& fileName, HeldFileWait why) override {
    lines.push_back("waiting " + fileName +
                    (why == HeldFileWait::ToSave ? " to save" : " to read"));
  }
  void WaitOver() override { lines.push_back("over"); }
  void StoodIn(const std::string& fileName, const std::string& standIn) override {
    lines.push_back("stood in " + fileName + " " + standIn);
  }
  // Counts whole lines that match exactly, file name and reason included.
  std::size_t Count(const std::string& line) const {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }

  std::vector<std::string> lines;
};

TEST(RetryWhileHeld, PausesDoubleUpToTheLongestUntilThePatienceIsUsedUp) {
  struct Case {
    const char* what;
    Patience patience;
    int heldTries; // the tries that find the file held; -1 for all
    int otherAnswer;
    std::vector<double> sleeps;
    int answer;
  };
  // Doubling gives 0.05 + 0.1 + 0.2 + 0.4 + 0.8 = 1.55, eight pauses of 1 bring it to 9.55, and
  // the last is cut to 0.45 so that the total is ten seconds.
  const std::vector<double> long10 = {0.05, 0.1, 0.2, 0.4, 0.8, 1, 1, 1, 1, 1, 1, 1, 1, 0.45};
  // The brief patience does not double: nineteen pauses of 0.05 make 0.95 seconds. Only EBUSY is
  // waited for; any other answer, success or error, ends the tries and is returned as it is.
  const std::vector<Case> cases = {
      {"free at once", kLongPatience, 0, 0, {}, 0},
      {"let go after three tries", kLongPatience, 3, 0, {0.05, 0.1, 0.2}, 0},
      {"held for good: ten seconds", kLongPatience, -1, 0, long10, EBUSY},
      {"held for good, briefly: a second", kBriefPatience, -1, 0, std::vector<double>(19, 0.05),
       EBUSY},
      {"another failure is no wait", kLongPatience, 0, EACCES, {}, EACCES},
      {"another failure after a wait", kLongPatience, 2, EIO, {0.05, 0.1}, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    int tries = 0, between = 0;
    const int answer = RetryWhileHeld(
        [&] {
          ++tries;
          // The try is already counted here, so with heldTries 3 the tries 1 to 3 find the file
          // held and the fourth gets otherAnswer.
          return c.heldTries < 0 || tries <= c.heldTries ? EBUSY : c.otherAnswer;
        },
        c.patience, clock, [&] { ++between; });
    EXPECT_EQ(answer, c.answer);
    // Asserted, not just expected, because the loop below indexes both lists.
    ASSERT_EQ(clock.sleeps.size(), c.sleeps.size());
    for (std::size_t i = 0; i < c.sleeps.size(); ++i) {
      EXPECT_NEAR(clock.sleeps[i], c.sleeps[i], 1e-9) << i;
    }
    // A try comes before the first pause and after every pause, the last included, so there is one
    // more try than pauses.
    EXPECT_EQ(tries, static_cast<int>(c.sleeps.size()) + 1);
    EXPECT_EQ(between, static_cast<int>(c.sleeps.size()));
  }
}

class HeldScoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteBytes("Score.Dat", kOld);
    held.SetObserver(&seen);
    held.Watch("Score.Dat", std::string(kOld), false, calls);
  }

  // A save as the emulated PC's files make it: a new file beside Score.Dat, put in place.
  bool Save(const std::string& bytes) {
    FileFailure failure;
    return WriteFileSafely("Score.Dat", bytes, failure, {.requireWritable = false}, calls, held);
  }

  // Where in the disk's log a call on a path comes first, from a point on.
  std::size_t Find(const std::string& call, const std::string& path, std::size_t from = 0) {
    for (std::size_t i = from; i < calls.log().size(); ++i) {
      if (calls.log()[i].call == call && calls.log()[i].path == path) {
        return i;
      }
    }
    return calls.log().size();
  }

  // Declared first, so the directory outlives the other members. The clock likewise has to come
  // before held, which is built on it.
  ScratchDirectory scratch;
  FaultyFileCalls calls;
  FakeClock clock;
  HeldFiles held{clock};
  SeenWaits seen;
};

TEST_F(HeldScoreTest, ASaveWaitsThenGoesToTheStandInAndBackIntoScoreDatOnceLetGo) {
  // With heldCalls left unset the file stays held until heldFiles is cleared.
  calls.heldFiles = {"Score.Dat"};
  ASSERT_TRUE(Save(kNew));
  EXPECT_EQ(ReadBytes("Score.Dat"), kOld) << "Score.Dat is never written while held";
  EXPECT_EQ(ReadBytes("Score.Dat.pending"), kNew);
  EXPECT_EQ(FileNames(), (Names{"Score.Dat", "Score.Dat.pending"}));
  EXPECT_NEAR(clock.Slept(), 10.0, 1e-9);
  EXPECT_EQ(seen.Count("waiting Score.Dat to save"), clock.sleeps.size());
  EXPECT_EQ(seen.lines.back(), "stood in Score.Dat Score.Dat.pending");
  EXPECT_EQ(seen.Count("over"), 1u);
  // From now on the stand-in is the best score: what the game and the replay read.
  EXPECT_TRUE(held.standingIn());
  EXPECT_EQ(held.PlaceToRead("Score.Dat", calls), "Score.Dat.pending");
  EXPECT_EQ(held.Read("Score.Dat", 1024, calls).bytes, kNew);

  // Still held: the next save waits no more, and its newer score replaces the stand-in's.
  clock.sleeps.clear();
  ASSERT_TRUE(Save(kNewer));
  EXPECT_EQ(clock.Slept(), 0.0);
  EXPECT_EQ(ReadBytes("Score.Dat"), kOld);
  EXPECT_EQ(ReadBytes("Score.Dat.pending"), kNewer);

  // Let go: the next save goes into Score.Dat, and the stand-in goes only once Score.Dat is
  // safely in place.
  calls.heldFiles.clear();
  // Marks the log's end, so that Find passes over the calls of the two earlier saves.
  const std::size_t before = calls.log().size();
  ASSERT_TRUE(Save(kNew));
  EXPECT_EQ(ReadBytes("Score.Dat"), kNew);
  EXPECT_EQ(FileNames(), Names{"Score.Dat"});
  EXPECT_FALSE(held.standingIn());
  EXPECT_EQ(held.PlaceToRead("Score.Dat", calls), "Score.Dat");
  const std::size_t synced = Find("SyncDirectory", ".", before);
  EXPECT_LT(synced, Find("Remove", "Score.Dat.pending", before));
}

TEST_F(HeldScoreTest, ASaveThatScoreDatTakesWithinThePatienceMakesNoStandIn) {
  calls.heldFiles = {"Score.Dat"};
  // Four calls find the file held, which costs the first four pauses, 0.75 seconds in all, and the
  // fifth gets through.
  calls.heldCalls = 4;
  ASSERT_TRUE(Save(kNew));
  EXPECT_EQ(ReadBytes("Score.Dat"), kNew);
  EXPECT_EQ(FileNames(), Names{"Score.Dat"});
  EXPECT_NEAR(clock.Slept(), 0.05 + 0.1 + 0.2 + 0.4, 1e-9);
  EXPECT_EQ(seen.lines.back(), "over");
  EXPECT_EQ(held.content(), std::string(kNew)) << "what a held read gets from now on";
}

TEST_F(HeldScoreTest, AnotherFileIsWaitedForASecondAndKeepsItsOldContentWhenStillHeld) {
  WriteBytes("settings.ini", "volume = 40\n");
  calls.heldFiles = {"settings.ini"};
  FileFailure failure;
  EXPECT_FALSE(WriteFileSafely("settings.ini", "volume = 50\n", failure, {.requireWritable = false},
                               calls, held));
  EXPECT_EQ(failure.error, EBUSY);
  // Only the watched file gets the long patience; this one gets nineteen pauses of 0.05.
  EXPECT_NEAR(clock.Slept(), 0.95, 1e-9);
  EXPECT_EQ(ReadBytes("settings.ini"), "volume = 40\n");
  EXPECT_EQ(FileNames(), (Names{"Score.Dat", "settings.ini"}));
  EXPECT_EQ(seen.lines, std::vector<std::string>{}) << "only the best score's wait is shown";
}

TEST_F(HeldScoreTest, AReadThatFindsScoreDatHeldGetsTheContentTheProgramHas) {
  struct Case {
    const char* what;
    std::optional<std::string> content;
    std::optional<int> heldCalls;
    int error;
    std::string standIn;
  };
  for (const Case& c : {
           Case{"held for good", std::string(kOld), std::nullopt, EBUSY, "Score.Dat.pending"},
           Case{"held, its content unknown", std::nullopt, std::nullopt, EBUSY, ""},
           Case{"let go while waited for", std::string(kOld), 3, 0, ""},
       }) {
    SCOPED_TRACE(c.what);
    fs::remove("Score.Dat.pending");
    held.Watch("Score.Dat", c.content, false, calls);
    calls.heldFiles = {"Score.Dat"};
    calls.heldCalls = c.heldCalls;
    // Closes what it opened, so that a successful try leaves no handle behind.
    auto tryAgain = [&] {
      FileHandle file = kNoFile;
      const int error = calls.OpenExisting("Score.Dat", false, true, file);
      if (error == 0) {
        calls.Close(file);
      }
      return error;
    };
    ASSERT_EQ(tryAgain(), EBUSY); // the read that found it held
    const HeldRead read = held.ReadWhenHeld("Score.Dat", tryAgain, calls);
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.standIn, c.standIn);
    EXPECT_EQ(fs::exists("Score.Dat.pending"), !c.standIn.empty());
    if (!c.standIn.empty()) {
      EXPECT_EQ(ReadBytes(c.standIn), kOld);
      // Waited for to the end once: the save that follows goes on at once.
      clock.sleeps.clear();
      EXPECT_EQ(held.WriteAccessWhenHeld("Score.Dat", tryAgain, calls), 0);
      EXPECT_EQ(clock.Slept(), 0.0);
    }
    EXPECT_EQ(ReadBytes("Score.Dat"), kOld);
  }
  // Another file that is held is not waited for.
  clock.sleeps.clear();
  calls.heldFiles = {"Tmp.Dat"};
  // This retry would succeed, so getting EBUSY back shows that it was not called.
  EXPECT_EQ(held.ReadWhenHeld(
                    "Tmp.Dat", [] { return 0; }, calls)
                .error,
            EBUSY);
  EXPECT_EQ(clock.Slept(), 0.0);
}

TEST_F(HeldScoreTest, AHeldScoreDatReadsAsTheProgramHasItAndNoOtherFileDoes) {
  calls.heldFiles = {"Score.Dat", "Tmp.Dat"};
  WriteBytes("Tmp.Dat", "1\r\n");
  const FileReading score = held.Read("Score.Dat", 1024, calls);
  EXPECT_EQ(score.outcome, FileReading::Outcome::Read);
  EXPECT_EQ(score.bytes, kOld);
  const FileReading other = held.Read("Tmp.Dat", 1024, calls);
  EXPECT_EQ(other.outcome, FileReading::Outcome::Refused);
  EXPECT_EQ(other.failure.error, EBUSY);
  // The known content is 10 bytes long; over a limit of 4 it is refused, not cut short.
  EXPECT_EQ(held.Read("Score.Dat", 4, calls).outcome, FileReading::Outcome::Refused)
      << "never more than the reader's limit";
}

TEST_F(HeldScoreTest, TheStandInIsTheWatchedFilesAloneWhateverItsSpelling) {
  fs::create_directories("sub");
  WriteBytes("sub/best.dat", kOld);
  // The link needs the name free, as creating a symlink over an existing file fails.
  fs::remove("Score.Dat");
  fs::create_symlink("sub/best.dat", "Score.Dat");
  held.Watch((scratch.path() / "Score.Dat").string(), std::string(kOld), true, calls);
  const std::string standIn = (scratch.path() / "sub/best.dat.pending").string();
  for (const std::string& spelling :
       {std::string("Score.Dat"), (scratch.path() / "Score.Dat").string(),
        (scratch.path() / "." / "Score.Dat").string(), std::string("sub/best.dat")}) {
    EXPECT_EQ(held.PlaceToRead(spelling, calls), standIn) << spelling;
  }
  fs::create_directories("other");
  WriteBytes("other/Score.Dat", kOld);
  for (const std::string elsewhere :
       {"other/Score.Dat", "Tmp.Dat", "score.dat", "Score.Dat.pending"}) {
    EXPECT_EQ(held.PlaceToRead(elsewhere, calls), elsewhere) << elsewhere;
  }
}

TEST_F(HeldScoreTest, ASaveToTheStandInFailingOrStoppedAtAnyCallLeavesBothFilesWhole) {
  // The clean run, for the number of its calls.
  FaultyFileCalls clean;
  clean.heldFiles = {"Score.Dat"};
  // Watch gets the same disk as the save here and in the loop below, so any calls it makes are
  // numbered alike in both.
  held.Watch("Score.Dat", std::string(kOld), false, clean);
  FileFailure failure;
  ASSERT_TRUE(WriteFileSafely("Score.Dat", kNew, failure, {.requireWritable = false}, clean, held));
  const int saveCalls = clean.callCount();
  ASSERT_GT(saveCalls, 5);

  int keptInStandIn = 0, keptOldOnly = 0;
  // The extra turn puts the fault past the last call, so the save there runs through undisturbed.
  for (int call = 1; call <= saveCalls + 1; ++call) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE((stop ? "stopped before call " : "failing call ") + std::to_string(call));
      for (const std::string& name : FileNames()) {
        fs::remove(name);
      }
      WriteBytes("Score.Dat", kOld);
      FaultyFileCalls disk;
      disk.heldFiles = {"Score.Dat"};
      if (stop) {
        // Stopping before call 3 lets two calls through, while failingCall 3 makes the third
        // report an error and the program carry on.
        disk.stopAfter = call - 1;
      } else {
        disk.failingCall = call;
      }
      bool saved = false;
      try {
        // Inside the try, since the stop may already come during Watch. Watching anew also clears
        // what held remembers from the previous run.
        held.Watch("Score.Dat", std::string(kOld), false, disk);
        saved = WriteFileSafely("Score.Dat", kNew, failure, {.requireWritable = false}, disk, held);
      } catch (const FilesStopped&) {
      }
      EXPECT_EQ(ReadBytes("Score.Dat"), kOld);
      const bool standIn = fs::exists("Score.Dat.pending");
      if (standIn) {
        EXPECT_EQ(ReadBytes("Score.Dat.pending"), kNew);
      }
      if (saved) {
        EXPECT_TRUE(standIn) << "a save said done is kept";
      }
      ++(standIn ? keptInStandIn : keptOldOnly);
      for (const std::string& name : FileNames()) {
        // A stopped program cannot tidy up, so its temporary file may remain; after a mere failure
        // none may.
        const bool temporary = IsTemporaryName("Score.Dat", name);
        EXPECT_TRUE(name == "Score.Dat" || name == "Score.Dat.pending" || (stop && temporary))
            << name;
      }
    }
  }
  EXPECT_GT(keptInStandIn, 0);
  EXPECT_GT(keptOldOnly, 0);
}

} // namespace
} // namespace gh::test
