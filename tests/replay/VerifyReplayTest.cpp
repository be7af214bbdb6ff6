// The replay layer's own verification call, linked with nothing above it: the golden replays
// verified with what they came to, a replay that went otherwise, and what cannot be played.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "replay/GameFiles.h"
#include "replay/Replay.h"
#include "replay/ReplayFile.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"
#include "replay/VerifyReplay.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;
using Outcome = gh::ReplayVerification::Outcome;

const fs::path kGoldenFolder = fs::path(GH_SOURCE_DIR) / "tests/data/replays";
const gh::ReplayFolders kGameFiles{GH_GAME_DIR, {}};

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

gh::Replay Golden(const std::string& name) {
  gh::Replay replay;
  std::string failure;
  EXPECT_TRUE(gh::ReadReplayFile(kGoldenFolder / name, replay, failure)) << failure;
  return replay;
}

TEST(VerifyReplay, EachGoldenReplayIsVerifiedWithWhatItCameTo) {
  struct Case {
    const char* file;
    std::optional<std::string> nameTyped;
  };
  // The window's whole game and each other host's game reach a best score and its name; the
  // window's other two end before one.
  for (const Case& golden :
       {Case{"whole-game.ghreplay", "Golden"}, Case{"trapped-error.ghreplay", std::nullopt},
        Case{"window-closed.ghreplay", std::nullopt}, Case{"browser-game.ghreplay", "Browser"},
        Case{"headless-game.ghreplay", "Headless"}, Case{"windows-game.ghreplay", "Windows"}}) {
    SCOPED_TRACE(golden.file);
    const gh::Replay recorded = Golden(golden.file);
    const gh::ReplayVerification verification =
        gh::VerifyReplayFile(kGoldenFolder / golden.file, kGameFiles);
    ASSERT_EQ(verification.outcome, Outcome::Verified)
        << verification.failure << verification.firstDifference;
    EXPECT_TRUE(verification.verified());
    EXPECT_EQ(verification.firstDifference, "");
    EXPECT_EQ(verification.score, recorded.result.score);
    EXPECT_EQ(verification.lastFrameDigest, recorded.result.lastFrameDigest);
    EXPECT_NE(verification.lastFrameDigest, 0u);
    EXPECT_EQ(verification.nameTyped, golden.nameTyped);
    EXPECT_EQ(verification.settings.speed, Bytes(fs::path(GH_GAME_DIR) / "Speed.Dat"));
    EXPECT_EQ(verification.settings.environment, recorded.start.environment);
    EXPECT_GT(verification.emulatedSeconds, 1.0);
    // The same from the bytes, as a server that was sent them has them.
    const gh::ReplayVerification fromBytes =
        gh::VerifyReplay(Bytes(kGoldenFolder / golden.file), kGameFiles);
    EXPECT_EQ(fromBytes.outcome, Outcome::Verified);
    EXPECT_EQ(fromBytes.score, verification.score);
    EXPECT_EQ(fromBytes.emulatedSeconds, verification.emulatedSeconds);
    EXPECT_EQ(fromBytes.lastFrameDigest, verification.lastFrameDigest);
  }
}

TEST(VerifyReplay, AReplayThatGoesOtherwiseDiffersFromTheFrameItDidSoOn) {
  gh::Replay changed = Golden("whole-game.ghreplay");
  ASSERT_GT(changed.frameChecks.size(), 100u);
  changed.frameChecks[99] ^= 0x01;
  const gh::ReplayVerification frame = gh::VerifyReplay(gh::EncodeReplay(changed), kGameFiles);
  EXPECT_EQ(frame.outcome, Outcome::Differs);
  EXPECT_FALSE(frame.verified());
  EXPECT_EQ(frame.firstDifference.rfind("frame 100 ", 0), 0u) << frame.firstDifference;

  // A claimed score the game never reached: every frame agrees, the result does not.
  gh::Replay claimed = Golden("whole-game.ghreplay");
  const std::int32_t played = claimed.result.score;
  claimed.result.score += 1000;
  const gh::ReplayVerification score = gh::VerifyReplay(gh::EncodeReplay(claimed), kGameFiles);
  EXPECT_EQ(score.outcome, Outcome::Differs);
  EXPECT_EQ(score.firstDifference, "the results differ");
  EXPECT_EQ(score.score, played);
}

TEST(VerifyReplay, WhatCannotBePlayedHereIsUnplayableWithItsReason) {
  gh::ScratchDirectory otherGame;
  for (const auto& entry : fs::directory_iterator(GH_GAME_DIR)) {
    fs::copy(entry.path(), otherGame.path() / entry.path().filename());
  }
  std::ofstream(otherGame.path() / "Sound02.Snd", std::ios::binary | std::ios::app) << "x";
  const std::string golden = Bytes(kGoldenFolder / "whole-game.ghreplay");
  struct Case {
    const char* what;
    std::string bytes;
    gh::ReplayFolders folders;
    std::string reason;
  };
  for (const Case& bad : {
           Case{"no replay", "GHREPLAY but not really", kGameFiles, "upload: "},
           Case{"cut short", golden.substr(0, golden.size() / 2), kGameFiles, "(at byte "},
           Case{"another game's sound",
                golden,
                {otherGame.path(), {}},
                "the replay was recorded with another Sound02.Snd than this game's"},
           Case{"no game files",
                golden,
                {otherGame.path() / "none", {}},
                "no Sprite00.Pic was found to replay with (looked in " +
                    (otherGame.path() / "none").string() + ")"},
       }) {
    const gh::ReplayVerification verification =
        gh::VerifyReplay(bad.bytes, bad.folders, {}, "upload");
    EXPECT_EQ(verification.outcome, Outcome::Unplayable) << bad.what;
    EXPECT_NE(verification.failure.find(bad.reason), std::string::npos)
        << bad.what << ": " << verification.failure;
  }
  const gh::ReplayVerification missing =
      gh::VerifyReplayFile(otherGame.path() / "none.ghreplay", kGameFiles);
  EXPECT_EQ(missing.outcome, Outcome::Unplayable);
  EXPECT_NE(missing.failure.find("none.ghreplay"), std::string::npos) << missing.failure;
}

TEST(VerifyReplay, TheNameIsReadFromTheBestScoresRecord) {
  struct Case {
    std::string record;
    std::optional<std::string> name;
  };
  for (const Case& record : {Case{"1234,\"Ann\"\r\n", "Ann"}, Case{"5,\"\"\r\n", ""},
                             Case{"7,\"two words\"", "two words"}, Case{"12\r\n", std::nullopt},
                             Case{"12,\"open", std::nullopt}}) {
    EXPECT_EQ(gh::NameInScoreRecord(record.record), record.name) << record.record;
  }
}

} // namespace
