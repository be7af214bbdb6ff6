// The checkpoint through Tmp.Dat and the error trap: failed writes, reads, files and memory.
// SPDX-License-Identifier: MIT
#include <string>

#include "GameFixture.h"
#include "game/Checkpoint.h"
#include "game/ErrorTrap.h"
#include "game/GameState.h"
#include "game/MainLoop.h"
#include "platform/DosFiles.h"
#include "platform/ProgramExit.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"

namespace gh::test {
namespace {

class CheckpointTest : public GameFixture {
protected:
  // A game in play, with only the ten members a checkpoint keeps set.
  static GameState KeptExample() {
    GameState s;
    s.speed = 12;
    s.playerCol = 40;
    s.playerRow = 14;
    s.objectCol = 55;
    s.objectRow = 20;
    s.score = 3;
    s.playerGlyph = "\x02";
    s.objectGlyph = "\x04";
    s.tick = 7;
    s.direction = "R";
    return s;
  }
  void Example() {
    game->state = KeptExample();
    console->SetScreenMode(Console::kMode640x480);
  }

  // The example at another speed, as a game starts: no iteration counted yet.
  void ExampleFromTheStart(std::int32_t speed) {
    Example();
    game->state.speed = speed;
    game->state.tick = 0;
    game->state.clearTick = 0;
  }

  // Runs the main loop until the program ends and returns what it reported.
  std::string RunUntilTheEnd() {
    try {
      MainLoop(*game);
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 0);
      return host.standardOutput();
    }
    ADD_FAILURE() << "the main loop returned";
    return host.standardOutput();
  }

  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  }
};

TEST_F(CheckpointTest, WritesTheKeptMembersAndReadsThemBackWithTheRestCleared) {
  Example();
  GameState& s = game->state;
  s.clearTick = 13;
  s.lastKey = "q";
  s.slot = 5;
  s.randomCol = 60;
  s.randomRow = 9;
  s.bestScore = 44;
  s.bestName = "Ann";
  game->trap.armed = true;

  Checkpoint(*game);

  EXPECT_EQ(ReadFile("Tmp.Dat"), std::string("12,40,14,55,20,3,\"\x02\",\"\x04\",7,\"R\"\r\n"));
  // The ten kept members come back; everything else is cleared.
  EXPECT_EQ(s, KeptExample());
  EXPECT_FALSE(game->trap.armed);
  EXPECT_FALSE(game->trap.handlingError);
  EXPECT_FALSE(channels->InUse(1));
  EXPECT_FALSE(channels->InUse(2));
}

TEST_F(CheckpointTest, MissingScoreFileWithTheTrapOffEndsAtTheFirstGameOver) {
  Example();
  std::filesystem::remove("Score.Dat");
  game->state.speed = 1;
  game->state.playerRow = 3;
  game->state.direction = "U";
  std::string report = RunUntilTheEnd();
  EXPECT_EQ(Count(report, "File not found"), 1) << report;
  EXPECT_FALSE(std::filesystem::exists("Tmp.Dat"));
}

TEST_F(CheckpointTest, MissingScoreFileWithTheTrapArmedGoesThroughTheCheckpointAndBack) {
  ExampleFromTheStart(2);
  std::filesystem::remove("Score.Dat");
  GameState& s = game->state;
  s.playerRow = 3;
  s.direction = "U";
  // Iteration 1 arms the trap, iteration 2 steps onto the border; the check fails, the
  // checkpoint saves the game-over moment, and the next iteration is straight back at it.
  std::string report = RunUntilTheEnd();
  EXPECT_EQ(Count(report, "File not found"), 1) << report;
  EXPECT_EQ(ReadFile("Tmp.Dat"), std::string("2,40,2,55,20,3,\"\x02\",\"\x04\",2,\"U\"\r\n"));
}

TEST_F(CheckpointTest, ReadOnlyCheckpointFileEndsWithAccessErrorAfterTheSecondTry) {
  Start(ReadOnlyFile("Tmp.Dat"));
  ExampleFromTheStart(5);
  GameState& s = game->state;
  std::string report = RunUntilTheEnd();
  EXPECT_EQ(Count(report, "Path/File access error"), 1) << report;
  EXPECT_EQ(s.playerCol, 41); // the move of iteration 5 happened, nothing after iteration 6
}

TEST_F(CheckpointTest, FailingSoundPlayerLeavesChannelOneOpenSoTheCheckpointCannotWrite) {
  // A sound file with no channels and no sample rate fails at the time constant, after the
  // player has opened it again for its samples.
  WriteFile("Sound00.Snd",
            std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20) + std::string(24, '\0'));
  Example();
  GameState& s = game->state;
  s.objectCol = 40;
  s.objectRow = 14;
  game->trap.armed = true;
  std::string report = RunUntilTheEnd();
  EXPECT_EQ(report, "\r\nFile already open in line No line number in module GLIMHUNT at address "
                    "1000:0110\r\n");
  // The pickup stopped at its sound: the object has moved on, the score has not.
  EXPECT_EQ(s.score, 3);
  EXPECT_EQ(s.objectCol, objectPositions[s.slot].column);
  // Standard error keeps the first cause that the report hides.
  EXPECT_EQ(host.standardError(),
            "glimmerhunter: Division by zero at 2000:0148 in Sound00.Snd; the game goes on from "
            "its checkpoint\n"
            "glimmerhunter: File already open at 1000:0110 in Tmp.Dat; the program ends\n");
}

TEST_F(CheckpointTest, MemoryExhaustedDuringPlayIsOutOfMemoryToTheTrap) {
  // The pickup's sound finds no memory: with the trap armed the game goes on from its
  // checkpoint, with the trap off the program ends with the report.
  for (const bool armed : {true, false}) {
    SCOPED_TRACE(armed ? "trap armed" : "trap off");
    Start(std::make_unique<DosFiles>());
    sounds->onPlay = [](const std::string&) { throw std::bad_alloc(); };
    Example();
    game->state.objectCol = 40;
    game->state.objectRow = 14;
    game->trap.armed = armed;
    bool ended = false;
    try {
      RunTrapped(*game, [&] { RunIteration(*game); });
    } catch (const ProgramExit&) {
      ended = true;
    }
    const std::string log = "glimmerhunter: Out of memory at 5000:0020; ";
    if (armed) {
      EXPECT_FALSE(ended);
      EXPECT_EQ(host.standardOutput(), "");
      // The state came back from Tmp.Dat: the object moved on, the point not scored.
      EXPECT_EQ(game->state.score, 3);
      EXPECT_EQ(game->state.speed, 12);
      EXPECT_NE(game->state.objectCol, 40);
      EXPECT_FALSE(game->trap.handlingError);
      EXPECT_EQ(host.standardError(), log + "the game goes on from its checkpoint\n");
    } else {
      EXPECT_TRUE(ended);
      EXPECT_EQ(host.standardOutput(), "\r\nOut of memory in line No line number in module "
                                       "GLIMHUNT at address 5000:0020\r\n");
      EXPECT_EQ(host.standardError(),
                log + "the game goes on from its checkpoint\n" + log + "the program ends\n");
    }
  }
}

TEST_F(CheckpointTest, ResetGameStateClosesFilesLeftOpenAndTurnsTheTrapOff) {
  Example();
  channels->Open(1, "Speed.Dat", FileMode::Input);
  channels->Open(7, "Score.Dat", FileMode::Input);
  game->trap.armed = true;
  game->trap.handlingError = true;
  ResetGameState(*game);
  EXPECT_FALSE(channels->InUse(1));
  EXPECT_FALSE(channels->InUse(7));
  EXPECT_FALSE(game->trap.armed);
  EXPECT_FALSE(game->trap.handlingError);
  EXPECT_EQ(game->state.speed, 0);
  EXPECT_EQ(game->state.direction, "");
}

TEST_F(CheckpointTest, AWriteFailingOnceIsHandledByTheCheckpointAndPlayGoesOn) {
  Start(FlakyFile("Tmp.Dat", FlakyOpen::Write, 1));
  ExampleFromTheStart(5);
  for (int iteration = 1; iteration <= 6; ++iteration) {
    RunTrapped(*game, [&] { RunIteration(*game); });
  }
  // Iteration 6's checkpoint failed, was entered again as the handler and succeeded.
  EXPECT_EQ(ReadFile("Tmp.Dat"), std::string("5,41,14,55,20,3,\"\x02\",\"\x04\",1,\"R\"\r\n"));
  EXPECT_FALSE(game->trap.armed);
  EXPECT_FALSE(game->trap.handlingError);
  EXPECT_EQ(host.standardOutput(), "");
  RunTrapped(*game, [&] { RunIteration(*game); });
  EXPECT_TRUE(game->trap.armed);
}

TEST_F(CheckpointTest, AFailedReadBackAlwaysEndsTheProgram) {
  Start(FlakyFile("Tmp.Dat", FlakyOpen::Read, 1));
  ExampleFromTheStart(5);
  GameState& s = game->state;
  std::string report = RunUntilTheEnd();
  EXPECT_EQ(Count(report, "Device I/O error"), 1) << report;
  EXPECT_EQ(s.speed, 0); // the reset had happened
}

} // namespace
} // namespace gh::test
