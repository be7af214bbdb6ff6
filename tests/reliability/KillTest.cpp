// The real program, killed with SIGKILL at every moment of saving a new best score: between
// any two of its file calls on the best-score file (each slowed down so that the kill lands
// there). Score.Dat reads back as the old record or the new one, whole, every time, and what
// a killed save left behind goes at the next save.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

const std::string kOldScore = "-1,\"Old\"\r\n"; // any game beats it
// Title, Start Game, the up arrow (the speed of 1 moves at every step, so the face reaches
// the wall at once); after the game over's read of Score.Dat the name K and Enter; the window
// closes at the HighScore screen.
constexpr const char* kKeys = "0.05 t32;0.10 k40;0.15 k82;@0.05 t75;@0.10 k40;@0.15 q";
constexpr int kPauseMs = 20;

// The old record, or the new one: the player K with the score of the game.
bool IsWhole(const std::string& score) {
  if (score == kOldScore) {
    return true;
  }
  const std::string tail = ",\"K\"\r\n";
  return score.size() > tail.size() && score.ends_with(tail) &&
         score.substr(0, score.size() - tail.size()).find_first_not_of("0123456789") ==
             std::string::npos;
}

struct ProgramRun {
  int reported = 0; // file calls on the best-score file the program made
  bool killed = false;
  bool exited = false;
};

// Runs the program in folder; kills it once it has reported killAfter calls, if given.
ProgramRun RunProgram(const fs::path& folder, std::optional<int> killAfter) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (::chdir(folder.c_str()) != 0) {
      ::_exit(127);
    }
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("GLIMMERHUNTER_POLL_RATE", "0", 1);
    // Its settings file beside the game folder, not in the tester's home.
    ::setenv("HOME", folder.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder.parent_path() / "config").c_str(), 1);
    ::setenv("LD_PRELOAD", GH_SAVE_PROBE, 1);
    ::setenv("GH_PROBE_KEYS", kKeys, 1);
    ::setenv("GH_PROBE_FD", std::to_string(pipeEnds[1]).c_str(), 1);
    ::setenv("GH_PROBE_PAUSE_MS", std::to_string(kPauseMs).c_str(), 1);
    // The probe is loaded before a sanitizer's runtime, which would refuse to start.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(),
             1);
    ::execl(GH_EXECUTABLE, GH_EXECUTABLE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  ProgramRun run;
  char byte;
  while (::read(pipeEnds[0], &byte, 1) == 1) {
    ++run.reported;
    if (killAfter && run.reported == *killAfter) {
      ::kill(child, SIGKILL);
      run.killed = true;
      break;
    }
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : FileNames(folder)) {
    if (name.starts_with("Score.Dat.")) {
      names.push_back(name);
    }
  }
  return names;
}

TEST(KillTest, TheBestScoreSurvivesAKillAtEveryMomentOfItsSave) {
  ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "game";
  fs::create_directory(folder);
  CopyGameFolder(folder);
  WriteBytes(folder / "Speed.Dat", "1\r\n");
  fs::remove(folder / "Tmp.Dat");
  ::alarm(120);

  WriteBytes(folder / "Score.Dat", kOldScore);
  const ProgramRun whole = RunProgram(folder, std::nullopt);
  ASSERT_TRUE(whole.exited);
  const std::string newScore = ReadBytes(folder / "Score.Dat");
  ASSERT_NE(newScore, kOldScore) << "the scripted game set no new best score";
  ASSERT_TRUE(IsWhole(newScore)) << newScore;
  ASSERT_GE(whole.reported, 8) << "the read at game over and the save";

  int keptOld = 0, gotNew = 0;
  std::optional<int> leavesOne; // the first moment whose kill left a temporary file
  for (int moment = 1; moment <= whole.reported; ++moment) {
    SCOPED_TRACE("killed after file call " + std::to_string(moment));
    // Every run starts alike, so that its calls come in the same order.
    WriteBytes(folder / "Score.Dat", kOldScore);
    for (const std::string& name : Temporaries(folder)) {
      fs::remove(folder / name);
    }
    const ProgramRun run = RunProgram(folder, moment);
    ASSERT_TRUE(run.killed) << "the program ended before the kill";
    const std::string score = ReadBytes(folder / "Score.Dat");
    EXPECT_TRUE(IsWhole(score)) << score;
    keptOld += score == kOldScore ? 1 : 0;
    gotNew += score == kOldScore ? 0 : 1;
    if (!leavesOne && !Temporaries(folder).empty()) {
      leavesOne = moment;
    }
  }
  EXPECT_GT(keptOld, 0);
  EXPECT_GT(gotNew, 0);

  // The next save takes away the temporary file a killed one left.
  ASSERT_TRUE(leavesOne) << "no kill fell between the temporary file's creation and its rename";
  WriteBytes(folder / "Score.Dat", kOldScore);
  ASSERT_TRUE(RunProgram(folder, *leavesOne).killed);
  ASSERT_EQ(Temporaries(folder).size(), 1u);
  WriteBytes(folder / "Score.Dat", kOldScore);
  ASSERT_TRUE(RunProgram(folder, std::nullopt).exited);
  EXPECT_TRUE(IsWhole(ReadBytes(folder / "Score.Dat")));
  EXPECT_NE(ReadBytes(folder / "Score.Dat"), kOldScore);
  EXPECT_EQ(Temporaries(folder), std::vector<std::string>{});
  ::alarm(0);
  std::printf(
      "kill test: the real program killed with SIGKILL after each of the %d file calls "
      "on Score.Dat from game over through the save; %d kills kept the old record, %d "
      "found the new one; a temporary file left by a kill after call %d went at the next save\n",
      whole.reported, keptOld, gotNew, leavesOne.value_or(0));
}

} // namespace
} // namespace gh::test
