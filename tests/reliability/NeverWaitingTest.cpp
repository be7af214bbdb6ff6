// Nothing holds the game up but the player: a named pipe in place of any game file gives its
// error at once, and closing the window ends the program wherever it waits.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "WholeGame.h"
#include "platform/DosFiles.h"

namespace gh::test {
namespace {

constexpr const char* kAccessError = "Path/File access error";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(NeverWaitingTest, ANamedPipeInPlaceOfAGameFileGivesItsErrorAtOnce) {
  struct Case {
    const char* file;
    bool used; // false: the game never opens it, and goes on to Exit Game
  };
  const Case cases[] = {
      {"Sprite00.Pic", true}, {"Sound01.Snd", true},        {"Sound02.Snd", true},
      {"Speed.Dat", true},    {"Sound00.Snd", true},        {"Tmp.Dat", true},
      {"Score.Dat", true},    {"Sound05.Snd", true},        {"Sound04.Snd", true},
      {"Sound03.Snd", false}, {"Score.Dat.1-1.new", false}, // a stopped save's name
  };
  ::alarm(60); // a game that waits on the pipe ends the test
  GameFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    folder.Reset();
    std::filesystem::remove(folder.path() / c.file);
    ASSERT_EQ(::mkfifo((folder.path() / c.file).c_str(), 0666), 0);
    const auto start = std::chrono::steady_clock::now();
    DosFiles files;
    const GameEnd end = PlayWholeGame(files);
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_TRUE(end.ended);
    EXPECT_FALSE(end.gaveUp);
    if (c.used) {
      EXPECT_EQ(end.report.rfind(std::string("\r\n") + kAccessError + " in line", 0), 0u)
          << end.report;
      // When the error trap met it, standard error names the file.
      if (!end.log.empty()) {
        EXPECT_NE(end.log.find(std::string(kAccessError) + " at "), std::string::npos);
        EXPECT_NE(end.log.find(std::string(" in ") + c.file + ";"), std::string::npos) << end.log;
      }
    } else {
      EXPECT_EQ(end.report, "");
      EXPECT_TRUE(end.choseExit);
      EXPECT_EQ(folder.Read("Score.Dat"), std::string("1,\"") + PlayerHost::kName + "\"\r\n");
    }
  }
  ::alarm(0);
}

TEST(NeverWaitingTest, ClosingTheWindowEndsTheProgramWhereverItWaits) {
  struct Case {
    Screen at;
    bool readsInstructions = false;
    bool reportWaits = false; // on a terminal, with Speed.Dat missing
  };
  const Case cases[] = {
      {Screen::Title},     {Screen::Menu},      {Screen::Instructions, true},  {Screen::Playfield},
      {Screen::NameEntry}, {Screen::HighScore}, {Screen::Report, false, true},
  };
  ::alarm(60);
  GameFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(NameOf(c.at));
    folder.Reset();
    if (c.reportWaits) {
      std::filesystem::remove(folder.path() / "Speed.Dat");
    }
    DosFiles files;
    const GameEnd end = PlayWholeGame(
        files,
        {.quitAt = c.at, .readsInstructions = c.readsInstructions, .terminal = c.reportWaits});
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(end.quit);
    EXPECT_FALSE(end.gaveUp);
    EXPECT_FALSE(end.choseExit);
    ASSERT_FALSE(end.seen.empty());
    EXPECT_EQ(end.seen.back(), c.at) << "the program went on past the closed window";
    // The HighScore screen comes after the save, and closing the name entry saves on the
    // way out.
    const bool saved = c.at == Screen::NameEntry || c.at == Screen::HighScore;
    EXPECT_EQ(folder.Read("Score.Dat") == GameFolder::kOldScore, !saved);
  }
  ::alarm(0);
}

} // namespace
} // namespace gh::test
