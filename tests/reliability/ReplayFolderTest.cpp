// The real program keeping its games' replays: each game in the game folder's replays/, the
// last twenty and the best score's kept; a folder that takes no replay costs one line on
// standard error and nothing of the game.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ProbedProgram.h"
#include "SweptDisk.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

// Into the wall at once, the name K, the window closed at the HighScore screen.
constexpr const char* kKeys = "0.05 t32;0.10 k40;0.15 k82;@0.05 t75;@0.10 k40;@0.15 q";

ProgramStart InFolder(const fs::path& folder) {
  return WithSaveProbe(folder, kKeys);
}

class ReplayFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directory(folder_);
    CopyGameFolder(folder_);
    WriteBytes(folder_ / "Score.Dat", "-1,\"Old\"\r\n");
  }
  ScratchDirectory scratch_;
  const fs::path folder_ = scratch_.path() / "game";
};

TEST_F(ReplayFolderTest, AGameIsKeptUnderItsDateAndScoreAndVerifies) {
  const ProgramEnd end = RunProgram(InFolder(folder_));
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.errors, "");
  const std::vector<std::string> replays = FileNames(folder_ / "replays");
  ASSERT_EQ(replays.size(), 1u);
  // Named by its date and the score the game ended on, which is the new best score (the
  // diamond may lie in the face's way, so that score is not known before).
  std::smatch name;
  ASSERT_TRUE(std::regex_match(replays[0], name,
                               std::regex(R"(\d{4}-\d\d-\d\d_\d{6}_score-(\d+)\.ghreplay)")))
      << replays[0];
  EXPECT_EQ(ReadBytes(folder_ / "Score.Dat"), name[1].str() + ",\"K\"\r\n");
  ProgramStart verify;
  verify.arguments = {"--verify", (folder_ / "replays" / replays[0]).string()};
  verify.directory = folder_;
  verify.environment = {{"HOME", folder_.string()}};
  // The folder as it was when the game began: the replay carries its own copy.
  const ProgramEnd verified = RunProgram(verify);
  EXPECT_EQ(verified.status, 0) << verified.output << verified.errors;
}

TEST_F(ReplayFolderTest, TheLastTwentyAndTheBestScoresAreKept) {
  // Twenty-two replays of earlier games: the oldest holds the best score.
  fs::create_directory(folder_ / "replays");
  for (int day = 1; day <= 22; ++day) {
    const std::string date = "2020-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    WriteBytes(folder_ / "replays" /
                   (date + "_120000_score-" + (day == 1 ? "9" : "1") + ".ghreplay"),
               "old");
  }
  WriteBytes(folder_ / "replays" / "notes.txt", "the player's own");
  const ProgramEnd end = RunProgram(InFolder(folder_));
  ASSERT_TRUE(end.exited);
  const std::vector<std::string> kept = FileNames(folder_ / "replays");
  // 20 newest (the game's among them), the best score's, and the player's own file.
  ASSERT_EQ(kept.size(), 22u);
  EXPECT_EQ(kept[0], "2020-01-01_120000_score-9.ghreplay");
  EXPECT_EQ(kept[1], "2020-01-04_120000_score-1.ghreplay");
  EXPECT_EQ(kept.back(), "notes.txt");
}

// A kill while a replay is written leaves its temporary file; the next game's replay, under
// another name, takes it away (and those of any other game), never the player's own files.
TEST_F(ReplayFolderTest, WhatAStoppedReplayWriteLeftGoesWithTheNextReplay) {
  fs::create_directory(folder_ / "replays");
  const std::vector<std::string> left = {
      "2020-01-01_120000_score-3.ghreplay.4242-1.new",
      "2020-01-02_120000_score-12-2.ghreplay.4243-7.new",
  };
  for (const std::string& name : left) {
    WriteBytes(folder_ / "replays" / name, "GHREPLAY half");
  }
  WriteBytes(folder_ / "replays" / "notes.new", "the player's own");
  const ProgramEnd end = RunProgram(InFolder(folder_));
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.errors, "");
  const std::vector<std::string> kept = FileNames(folder_ / "replays");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].ends_with(".ghreplay")) << kept[0];
  EXPECT_EQ(kept[1], "notes.new");
}

TEST_F(ReplayFolderTest, AFolderThatTakesNoReplayCostsOneLineAndNothingOfTheGame) {
  WriteBytes(folder_ / "replays", "a file where the folder would be");
  const ProgramEnd end = RunProgram(InFolder(folder_));
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(std::regex_match(ReadBytes(folder_ / "Score.Dat"), std::regex("\\d+,\"K\"\r\n")))
      << "the best score is saved";
  EXPECT_EQ(end.errors, "glimmerhunter: the game's replay is not kept: cannot make the folder " +
                            (folder_ / "replays").string() + ": Not a directory\n");
  EXPECT_EQ(ReadBytes(folder_ / "replays"), "a file where the folder would be");
}

// A game folder on a USB stick's or an SD card's file system, which has no hard links, modes
// or owners: the game starts, saves its best score and keeps a replay that verifies, and
// leaves no temporary file.
class ReplayFolderOnImageTest : public ::testing::TestWithParam<FileSystem> {};

TEST_P(ReplayFolderOnImageTest, AGameIsPlayedKeptAndVerified) {
  const SweptDisk disk(GetParam());
  if (!disk.available()) {
    GTEST_SKIP() << disk.reason();
  }
  const fs::path folder = disk.root() / "game";
  fs::create_directory(folder);
  CopyGameFolder(folder);
  WriteBytes(folder / "Score.Dat", "-1,\"Old\"\r\n");
  const ProgramEnd end = RunProgram(InFolder(folder));
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.errors, "");
  EXPECT_TRUE(std::regex_match(ReadBytes(folder / "Score.Dat"), std::regex("\\d+,\"K\"\r\n")))
      << ReadBytes(folder / "Score.Dat");
  ASSERT_TRUE(fs::is_directory(folder / "replays"));
  const std::vector<std::string> replays = FileNames(folder / "replays");
  ASSERT_EQ(replays.size(), 1u);
  EXPECT_TRUE(replays[0].ends_with(".ghreplay")) << replays[0];
  for (const std::string& name : FileNames(folder)) {
    EXPECT_FALSE(name.ends_with(".new")) << name;
  }
  ProgramStart verify;
  verify.arguments = {"--verify", (folder / "replays" / replays[0]).string()};
  verify.directory = folder;
  verify.environment = {{"HOME", folder.string()}};
  const ProgramEnd verified = RunProgram(verify);
  EXPECT_EQ(verified.status, 0) << verified.output << verified.errors;
}

INSTANTIATE_TEST_SUITE_P(UsbSticks, ReplayFolderOnImageTest,
                         ::testing::Values(FileSystem::Fat, FileSystem::Exfat),
                         [](const ::testing::TestParamInfo<FileSystem>& info) {
                           return std::string(NameOf(info.param));
                         });

} // namespace
} // namespace gh::test
