// The replay layer's own verification call, linked with nothing above it: the golden replays
// verified with what they came to, a replay that went otherwise, and what cannot be played.
// SPDX-License-Identifier: MIT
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

// The replays under this folder are both input and expected value: a test plays one and compares
// what came out with the result stored in it.
const fs::path kGoldenFolder = fs::path(GH_SOURCE_DIR) / "tests/data/replays";
const gh::ReplayFolders kGameFiles{GH_GAME_DIR, {}};

// Binary mode keeps line ends and every byte value as they are, which the exact comparisons below
// need. A file that cannot be opened gives an empty string, because the iterator of a failed
// stream is at its end at once.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A function that returns a value cannot use ASSERT, so a failed read marks the test as failed and
// still returns the replay as it stands. Callers that index into it check its size first.
gh::Replay Golden(const std::string& name) {
  gh::Replay replay;
  std::string failure;
  EXPECT_TRUE(gh::ReadReplayFile(kGoldenFolder / name, replay, failure)) << failure;
  return replay;
}

TEST(VerifyReplay, EachGoldenReplayIsVerifiedWithWhatItCameTo) {
  struct Case {
    const char* file;
    // Empty when the game asked for no name, which is different from a name typed as "".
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
    // Stops the whole test at the first replay that is not verified, since the values compared
    // below would mean nothing without a finished run.
    ASSERT_EQ(verification.outcome, Outcome::Verified)
        << verification.failure << verification.firstDifference;
    EXPECT_TRUE(verification.verified());
    EXPECT_EQ(verification.firstDifference, "");
    EXPECT_EQ(verification.score, recorded.result.score);
    EXPECT_EQ(verification.lastFrameDigest, recorded.result.lastFrameDigest);
    // Two digests that were never filled in would also be equal, so the check above needs this
    // one.
    EXPECT_NE(verification.lastFrameDigest, 0u);
    EXPECT_EQ(verification.nameTyped, golden.nameTyped);
    EXPECT_EQ(verification.settings.speed, Bytes(fs::path(GH_GAME_DIR) / "Speed.Dat"));
    EXPECT_EQ(verification.settings.environment, recorded.start.environment);
    // Guards against a run that ends at once and still reports agreement.
    EXPECT_GT(verification.emulatedSeconds, 1.0);
    // The same from the bytes, as a server that was sent them has them.
    const gh::ReplayVerification fromBytes =
        gh::VerifyReplay(Bytes(kGoldenFolder / golden.file), kGameFiles);
    EXPECT_EQ(fromBytes.outcome, Outcome::Verified);
    EXPECT_EQ(fromBytes.score, verification.score);
    // Exact equality of a floating-point time is meant: a second run of the same replay has to
    // take the same emulated time to the last bit.
    EXPECT_EQ(fromBytes.emulatedSeconds, verification.emulatedSeconds);
    EXPECT_EQ(fromBytes.lastFrameDigest, verification.lastFrameDigest);
  }
}

// Both halves alter a decoded replay and encode it again, so the file stays well formed and the
// difference can come up only while it is played.
TEST(VerifyReplay, AReplayThatGoesOtherwiseDiffersFromTheFrameItDidSoOn) {
  gh::Replay changed = Golden("whole-game.ghreplay");
  ASSERT_GT(changed.frameChecks.size(), 100u);
  // Index 99 is frame 100, as the report counts frames from 1.
  changed.frameChecks[99] ^= 0x01;
  const gh::ReplayVerification frame = gh::VerifyReplay(gh::EncodeReplay(changed), kGameFiles);
  EXPECT_EQ(frame.outcome, Outcome::Differs);
  EXPECT_FALSE(frame.verified());
  // rfind from position 0 tests for a prefix, and the blank after the number keeps "frame 1000"
  // from matching.
  EXPECT_EQ(frame.firstDifference.rfind("frame 100 ", 0), 0u) << frame.firstDifference;

  // A claimed score the game never reached: every frame agrees, the result does not.
  gh::Replay claimed = Golden("whole-game.ghreplay");
  const std::int32_t played = claimed.result.score;
  claimed.result.score += 1000;
  const gh::ReplayVerification score = gh::VerifyReplay(gh::EncodeReplay(claimed), kGameFiles);
  EXPECT_EQ(score.outcome, Outcome::Differs);
  EXPECT_EQ(score.firstDifference, "the results differ");
  // The score reported is the one the run reached, not the one the file claims.
  EXPECT_EQ(score.score, played);
}

TEST(VerifyReplay, WhatCannotBePlayedHereIsUnplayableWithItsReason) {
  gh::ScratchDirectory otherGame;
  for (const auto& entry : fs::directory_iterator(GH_GAME_DIR)) {
    fs::copy(entry.path(), otherGame.path() / entry.path().filename());
  }
  // One byte added to a single file of an otherwise complete copy, so that nothing but this sound
  // can be the reason for the refusal.
  std::ofstream(otherGame.path() / "Sound02.Snd", std::ios::binary | std::ios::app) << "x";
  const std::string golden = Bytes(kGoldenFolder / "whole-game.ghreplay");
  struct Case {
    const char* what;
    std::string bytes;
    gh::ReplayFolders folders;
    std::string reason;
  };
  // Each reason is only a part of the failure text, looked for anywhere in it. The first two cases
  // fail on the replay's bytes; the last two hand over a sound replay and fail on the game folder.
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
    // The last argument names the source of the bytes in messages; the first case looks for it as
    // "upload: ".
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

// The files written now keep half a byte of each frame's check (CHK4); the first format-2
// files, a byte (CHEK), read and verify as they did, and are written back as they were.
TEST(VerifyReplay, HalfByteChecksVerifyAndTheEarlierByteChecksStillDo) {
  const std::string earlier = Bytes(kGoldenFolder / "whole-game.ghreplay");
  gh::Replay replay = Golden("whole-game.ghreplay");
  ASSERT_EQ(replay.frameCheckBits, 8);
  EXPECT_EQ(gh::EncodeReplay(replay), earlier) << "written back as it was read";
  const std::size_t frames = replay.frameChecks.size();
  ASSERT_GT(frames, 100u);

  // Only the width changes; the values in frameChecks are still whole bytes, and encoding drops
  // their high halves.
  replay.frameCheckBits = 4; // as the recorder makes them
  const std::string now = gh::EncodeReplay(replay);
  EXPECT_NE(now.find("CHK4"), std::string::npos);
  EXPECT_EQ(now.find("CHEK"), std::string::npos);
  // Two checks share a byte and an odd last one takes a byte of its own: 101 frames need 51 bytes
  // instead of 101, which saves 50. The sum holds only if nothing else in the file changes its
  // size.
  EXPECT_EQ(earlier.size() - now.size(), frames - (frames + 1) / 2) << "half a byte a frame";
  EXPECT_EQ(gh::VerifyReplay(now, kGameFiles).outcome, Outcome::Verified);

  struct Case {
    const char* what;
    std::uint8_t bits;
    std::uint8_t flip; // in frame 100's check
    // False where the flipped bit lies outside the bits that are written, so the encoded file is
    // the same as without the flip.
    bool differs;
  };
  for (const Case& change :
       {Case{"a byte's low half", 8, 0x01, true}, Case{"a byte's high half", 8, 0x10, true},
        Case{"half a byte", 4, 0x04, true}, Case{"beyond half a byte", 4, 0x10, false}}) {
    gh::Replay changed = Golden("whole-game.ghreplay");
    changed.frameCheckBits = change.bits;
    // At a width of 4, flipping 0x04 changes the stored half, while 0x10 touches the half that is
    // left out.
    changed.frameChecks[99] ^= change.flip;
    const gh::ReplayVerification verification =
        gh::VerifyReplay(gh::EncodeReplay(changed), kGameFiles);
    EXPECT_EQ(verification.verified(), !change.differs) << change.what;
    if (change.differs) {
      EXPECT_EQ(verification.firstDifference.rfind("frame 100 ", 0), 0u)
          << change.what << ": " << verification.firstDifference;
    }
  }

  // Half-byte checks that end in a half that is not 0, or count more than their bytes hold.
  const std::size_t tag = now.find("CHK4");
  // The length follows the four-byte tag, low byte first: 0x2C 0x01 is 300. Two of its four bytes
  // are read, so the section must be shorter than 65536 bytes. The casts keep a byte above 0x7F
  // from turning negative.
  const std::size_t length = static_cast<unsigned char>(now[tag + 4]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(now[tag + 5]))
                                 << 8;
  // Tag, length and body; the four checksum bytes that follow are not part of it.
  const std::string section = now.substr(tag, 8 + length);
  // Returns a copy of the half-byte file with its checks section rebuilt around the given body.
  // Length and checksum are made to fit, so the reader gets as far as judging the body itself.
  auto withChecks = [&](const std::string& body) {
    std::string bytes = now;
    std::string replaced = "CHK4";
    for (int i = 0; i < 4; ++i) {
      replaced += static_cast<char>(body.size() >> (8 * i));
    }
    replaced += body;
    // The usual CRC-32, bit-reversed form, taken over tag, length and body together. It has to be
    // finished before its own bytes are appended to the same string.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : replaced) {
      crc ^= static_cast<unsigned char>(c);
      for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
      }
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) {
      replaced += static_cast<char>(crc >> (8 * i));
    }
    // The extra 4 takes out the old checksum as well; without it those bytes would stand where the
    // next section should begin.
    return bytes.replace(tag, section.size() + 4, replaced);
  };
  // The first byte is the count, then come two checks a byte, low half first: 3, then 0x21 for 1
  // and 2, then 0x03 for 3 with an unused high half of 0. Differs rather than Unplayable shows
  // that the section was accepted.
  EXPECT_EQ(gh::VerifyReplay(withChecks(std::string("\x03\x21\x03", 3)), kGameFiles).outcome,
            Outcome::Differs)
      << "three checks in two bytes read (and are not the game's)";
  // In the first body 0x43 leaves a 4 in the unused half. In the second, five checks would need
  // three bytes and two are there.
  for (const auto& [what, body] :
       {std::pair<const char*, std::string>{"an odd count's last half not 0",
                                            std::string("\x03\x21\x43", 3)},
        {"more checks than their bytes hold", std::string("\x05\x21\x43", 3)}}) {
    const gh::ReplayVerification bad = gh::VerifyReplay(withChecks(body), kGameFiles);
    EXPECT_EQ(bad.outcome, Outcome::Unplayable) << what;
    EXPECT_NE(bad.failure.find("frame checks section: "), std::string::npos)
        << what << ": " << bad.failure;
  }
}

TEST(VerifyReplay, TheNameIsReadFromTheBestScoresRecord) {
  struct Case {
    std::string record;
    std::optional<std::string> name;
  };
  // An empty pair of quotes is a name of no characters, while a record with no quotes, or with one
  // never closed, has no name. A missing line end does no harm.
  for (const Case& record : {Case{"1234,\"Ann\"\r\n", "Ann"}, Case{"5,\"\"\r\n", ""},
                             Case{"7,\"two words\"", "two words"}, Case{"12\r\n", std::nullopt},
                             Case{"12,\"open", std::nullopt}}) {
    EXPECT_EQ(gh::NameInScoreRecord(record.record), record.name) << record.record;
  }
}

} // namespace
