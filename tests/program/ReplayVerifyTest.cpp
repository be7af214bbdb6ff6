// The real executable's --verify on the golden replays, recorded by the real program on each
// host (tests/desktop/GoldenReplayRecorder.cpp and WindowsDesktopTest.cpp, the browser test,
// tests/reliability/HeadlessGoldenTest.cpp), and on files that are no replay to play.
// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;
using gh::test::ProgramEnd;
using gh::test::ProgramStart;

// Each test lays out a fresh game folder, runs the program there as a child process with --verify
// on one replay, and judges the run by its exit status and two output streams. Status 0 goes with
// a replay that plays the same, 1 with one that reads but plays differently, and 2 with a file
// refused by a message on standard error. Two of the tests also compare the folder's bytes before
// and after the runs, so replays made for a test are written outside it.
const fs::path kGoldenFolder = fs::path(GH_SOURCE_DIR) / "tests/data/replays";

// Every file in a folder with its bytes, to see that nothing changed.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Keys are relative paths in a sorted map, so the order of the directory walk doesn't matter
    // when two results are compared. Folders get a marker, so one that appears or vanishes counts
    // as a change too.
    files[fs::relative(entry.path(), folder).string()] =
        entry.is_regular_file() ? gh::test::ReadBytes(entry.path()) : "(not a file)";
  }
  return files;
}

class ReplayVerifyTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directory(folder_);
    gh::test::CopyGameFolder(folder_);
    // Written after the copy, so this record stands whatever score the copy brought.
    gh::test::WriteBytes(folder_ / "Score.Dat", "3,\"Player\"\r\n");
  }

  ProgramEnd Verify(const fs::path& replay) const {
    ProgramStart start;
    start.arguments = {"--verify", replay.string()};
    start.directory = folder_;
    // An empty XDG variable counts as unset, which leads back to HOME, here a scratch folder, and
    // not to the files of whoever runs the tests.
    start.environment = {
        {"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}};
    start.timeoutSeconds = 60.0;
    return gh::test::RunProgram(start);
  }

  gh::test::ScratchDirectory home_;
  gh::test::ScratchDirectory directory_;
  // Built from directory_, so it must stay declared after it: members are initialised in order of
  // declaration.
  const fs::path folder_ = directory_.path() / "game";
  gh::test::ScratchDirectory elsewhere_;
};

TEST_F(ReplayVerifyTest, EveryGoldenReplayPlaysToTheSameFramesPortsAndFiles) {
  const auto before = Contents(folder_);
  // Every host's: the window's, the browser's, the headless host's and the Windows program's.
  for (const auto& entry : fs::directory_iterator(kGoldenFolder)) {
    if (entry.path().extension() != ".ghreplay") {
      continue;
    }
    const std::string name = entry.path().filename().string();
    const ProgramEnd end = Verify(entry.path());
    ASSERT_TRUE(end.exited) << name;
    EXPECT_EQ(end.status, 0) << name << "\n" << end.output << end.errors;
    EXPECT_NE(end.output.find("first difference: none\n"), std::string::npos) << end.output;
    EXPECT_EQ(end.output.find("differs"), std::string::npos) << end.output;
  }
  EXPECT_EQ(Contents(folder_), before) << "a replay never touches the player's files";
}

// A verification uses none of the player's settings, and so says nothing of their file's bad
// lines, which a start of the game reports.
TEST_F(ReplayVerifyTest, AVerificationSaysNothingOfTheSettingsFile) {
  const fs::path settings = home_.path() / ".config/glimmerhunter/settings.ini";
  fs::create_directories(settings.parent_path());
  gh::test::WriteBytes(settings, "volume = loud\nwhat is this\n");
  const ProgramEnd end = Verify(kGoldenFolder / "whole-game.ghreplay");
  EXPECT_EQ(end.status, 0) << end.output << end.errors;
  EXPECT_EQ(end.errors, "");
}

TEST_F(ReplayVerifyTest, ABehaviourChangeFailsAndNamesTheFirstFrameThatDiffers) {
  // The recording as a program that drew its 100th frame otherwise would have made it: the
  // check is patched and the section's checksum made good again, so the file reads.
  std::string bytes = gh::test::ReadBytes(kGoldenFolder / "whole-game.ghreplay");
  const auto checks = bytes.find("CHEK");
  ASSERT_NE(checks, std::string::npos);
  // The casts keep a byte of 0x80 or more from turning negative: C8 00 gives 200.
  const auto length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[checks + 4])) |
                      static_cast<std::size_t>(static_cast<unsigned char>(bytes[checks + 5])) << 8;
  // After the tag, the length and the count (a varint of two bytes for some 200 frames), a byte a
  // frame.
  const std::size_t frame100 = checks + 8 + 2 + 99;
  // Frame 1 has its byte at offset 10 of the section, so frame 100 is at 109, and the length must
  // exceed 101. With a count of one byte, the same offset would hit frame 101.
  ASSERT_LT(frame100, checks + 8 + length);
  // Flipping a bit changes the byte whatever its value, and frames 1 to 99 still match.
  bytes[frame100] = static_cast<char>(bytes[frame100] ^ 0x01);
  // CRC-32 computed bit by bit over the tag, the length field and the data, but not over the
  // stored checksum behind them.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = checks; i < checks + 8 + length; ++i) {
    crc ^= static_cast<unsigned char>(bytes[i]);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
  }
  crc ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    bytes[checks + 8 + length + i] = static_cast<char>(crc >> (8 * i));
  }
  const fs::path changed = elsewhere_.path() / "changed.ghreplay";
  gh::test::WriteBytes(changed, bytes);
  const ProgramEnd end = Verify(changed);
  EXPECT_EQ(end.status, 1) << end.output << end.errors;
  // The space after the number keeps frame 1000 from matching.
  EXPECT_NE(end.output.find("first difference: frame 100 "), std::string::npos) << end.output;
}

TEST_F(ReplayVerifyTest, WhatIsNoReplayToPlayGetsItsMessageAndExit2) {
  const std::string good = gh::test::ReadBytes(kGoldenFolder / "whole-game.ghreplay");
  const fs::path dir = elsewhere_.path();
  struct Case {
    std::string name;
    std::function<fs::path()> make;
    std::string message;
  };
  auto written = [dir](const std::string& name, const std::string& bytes) {
    gh::test::WriteBytes(dir / name, bytes);
    return dir / name;
  };
  std::vector<Case> cases = {
      {"zero-length", [&] { return written("empty.ghreplay", ""); }, "not a Glimmerhunter replay"},
      {"truncated", [&] { return written("cut.ghreplay", good.substr(0, good.size() / 2)); },
       "(at byte "},
      {"future version",
       [&] {
         std::string bytes = good;
         bytes[8] = 9;
         return written("future.ghreplay", bytes);
       },
       "format version 9, this program reads 2 (it comes from a newer program)"},
      // The first format, which kept the host's waits: named by the program that made it.
      {"format 1",
       [&] {
         return written("first.ghreplay", std::string("GHREPLAY\x01\x00HEAD\x2A\x00\x00\x00"
                                                      "\x05"
                                                      "1.0.0\x06window",
                                                      31));
       },
       "this replay was made by Glimmerhunter 1.0.0 in replay format 1, which Glimmerhunter "
       "1.1.0 no longer plays"},
      {"a directory",
       [&] {
         fs::create_directory(dir / "folder.ghreplay");
         return dir / "folder.ghreplay";
       },
       "it is not a regular file"},
      {"a FIFO",
       [&] {
         ::mkfifo((dir / "pipe.ghreplay").c_str(), 0600);
         return dir / "pipe.ghreplay";
       },
       "it is not a regular file"},
      {"a 1 GB file",
       [&] {
         std::ofstream(dir / "huge.ghreplay").close();
         fs::resize_file(dir / "huge.ghreplay", 1ull << 30);
         return dir / "huge.ghreplay";
       },
       "it is larger than 4096 KB"},
      {"missing", [&] { return dir / "none.ghreplay"; }, "No such file or directory"},
  };
  // A flipped byte in each section is caught by that section's checksum.
  for (std::size_t at = 10; at + 12 <= good.size();) {
    const std::string tag = good.substr(at, 4);
    const std::size_t length =
        static_cast<unsigned char>(good[at + 4]) |
        static_cast<std::size_t>(static_cast<unsigned char>(good[at + 5])) << 8 |
        static_cast<std::size_t>(static_cast<unsigned char>(good[at + 6])) << 16;
    std::string bytes = good;
    bytes[at + 8 + length / 2] = static_cast<char>(bytes[at + 8 + length / 2] ^ 0x10);
    const std::string file = "flipped-" + tag + ".ghreplay";
    cases.push_back(
        {"a flipped byte in " + tag, [=] { return written(file, bytes); },
         "section is damaged (its checksum does not match) (at byte " + std::to_string(at) + ")"});
    at += 8 + length + 4;
  }
  const auto before = Contents(folder_);
  for (const Case& bad : cases) {
    const ProgramEnd end = Verify(bad.make());
    ASSERT_TRUE(end.exited) << bad.name;
    EXPECT_EQ(end.status, 2) << bad.name << ": " << end.output << end.errors;
    EXPECT_NE(end.errors.find(bad.message), std::string::npos) << bad.name << ": " << end.errors;
    EXPECT_EQ(end.output, "") << bad.name;
  }
  // A replay of a game whose speed differs from this one's.
  const std::string speed = gh::test::ReadBytes(folder_ / "Speed.Dat");
  gh::test::WriteBytes(folder_ / "Speed.Dat", "7\r\n");
  const auto withOtherSpeed = Contents(folder_);
  const ProgramEnd end = Verify(kGoldenFolder / "whole-game.ghreplay");
  EXPECT_EQ(end.status, 2);
  EXPECT_NE(end.errors.find("recorded with another Speed.Dat than this game's"), std::string::npos)
      << end.errors;
  EXPECT_EQ(Contents(folder_), withOtherSpeed);
  gh::test::WriteBytes(folder_ / "Speed.Dat", speed);
  EXPECT_EQ(Contents(folder_), before) << "no bad replay touched the player's files";
}

// Run from another folder, the program in its build tree replays with its build's game
// folder; a copy of it with no game folder anywhere near says that it found none, and where it
// looked, rather than that the replay was recorded with other files.
TEST_F(ReplayVerifyTest, FromAnotherFolderTheSuppliedFilesAreFoundOrSaidMissing) {
  const fs::path replay = kGoldenFolder / "whole-game.ghreplay";
  ProgramStart start;
  start.arguments = {"--verify", replay.string()};
  start.directory = elsewhere_.path();
  start.environment = {
      {"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}};
  start.timeoutSeconds = 60.0;
  const ProgramEnd found = gh::test::RunProgram(start);
  EXPECT_EQ(found.status, 0) << found.output << found.errors;
  EXPECT_NE(found.output.find("first difference: none"), std::string::npos) << found.output;

  const fs::path alone = directory_.path() / "alone";
  fs::create_directory(alone);
  fs::copy_file(GH_EXECUTABLE, alone / "glimmerhunter");
  start.executable = (alone / "glimmerhunter").string();
  const ProgramEnd missing = gh::test::RunProgram(start);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.errors.find("no Sprite00.Pic was found to replay with (looked in " +
                                elsewhere_.path().string() + ")"),
            std::string::npos)
      << missing.errors;
  EXPECT_EQ(missing.errors.find("recorded with another"), std::string::npos) << missing.errors;
}

} // namespace
