// The real executable's --verify on replays made to do harm, as a player could send one to
// another or to a scoreboard that plays every replay it gets: each is a golden replay with
// some of its fields changed and written out again, so that its checksums hold and it reads.
// SPDX-License-Identifier: MIT
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "replay/Replay.h"
#include "replay/ReplayFile.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;
using gh::test::ProgramEnd;
using gh::test::ProgramStart;

const fs::path kGoldenFolder = fs::path(GH_SOURCE_DIR) / "tests/data/replays";
constexpr std::uint8_t kDownScanCode = 0x50;
constexpr std::uint8_t kUpScanCode = 0x48;
constexpr std::uint8_t kEnterScanCode = 0x1C;
constexpr std::uint64_t kDay = 86'400'000'000ULL;
// A replay that runs on for ever would take more than this; one that is held to its bounds
// ends in well under it, even under the sanitizers on two cores.
constexpr double kBoundSeconds = 20.0;

gh::Replay Golden(const std::string& name) {
  gh::ReplayReadResult read = gh::DecodeReplay(gh::test::ReadBytes(kGoldenFolder / name));
  if (!read.replay) {
    throw std::runtime_error(name + ": " + read.error);
  }
  return *read.replay;
}

gh::ReplayEvent Key(std::uint64_t poll, std::uint8_t scanCode) {
  gh::ReplayEvent event;
  event.poll = poll;
  event.kind = gh::ReplayEvent::Kind::Key;
  event.scanCode = scanCode;
  return event;
}

// The whole game's title left, then its menu walked down and up for a long while unseen:
// some seconds of the program's work, as long as the replay says.
gh::Replay MenuWalkedDownAndUp(int presses) {
  gh::Replay replay = Golden("whole-game.ghreplay");
  replay.inputs.events.resize(1); // the key that leaves the title
  for (int i = 0; i < presses; ++i) {
    replay.inputs.events.push_back(Key(50 + 2 * i, i % 2 == 0 ? kDownScanCode : kUpScanCode));
  }
  replay.inputs.polls = replay.inputs.events.back().poll + 100;
  return replay;
}

// Polls a condition every 5 ms until it holds or the time is up; its last answer.
template <typename Condition> bool WaitFor(double seconds, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return condition();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class HostileReplayTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directory(folder_);
    gh::test::CopyGameFolder(folder_);
    gh::test::WriteBytes(folder_ / "Score.Dat", "3,\"Player\"\r\n");
  }

  fs::path Written(const std::string& name, const std::string& bytes) const {
    gh::test::WriteBytes(elsewhere_.path() / name, bytes);
    return elsewhere_.path() / name;
  }
  fs::path Written(const std::string& name, const gh::Replay& replay) const {
    return Written(name, gh::EncodeReplay(replay));
  }

  ProgramStart VerifyStart(const fs::path& replay) const {
    ProgramStart start;
    start.arguments = {"--verify", replay.string()};
    start.directory = folder_;
    start.environment = {{"HOME", home_.path().string()},
                         {"XDG_CONFIG_HOME", ""},
                         {"XDG_DATA_HOME", ""},
                         {"TMPDIR", temporary_.path().string()}};
    start.timeoutSeconds = 2 * kBoundSeconds;
    return start;
  }
  ProgramEnd Verify(const fs::path& replay) const {
    return gh::test::RunProgram(VerifyStart(replay));
  }
  // What the runs left in the temporary folder (their scratch folders).
  std::vector<std::string> LeftInTemporary() const {
    return gh::test::FileNames(temporary_.path());
  }

  gh::test::ScratchDirectory home_;
  gh::test::ScratchDirectory directory_;
  const fs::path folder_ = directory_.path() / "game";
  gh::test::ScratchDirectory elsewhere_;
  gh::test::ScratchDirectory temporary_;
};

// Past its last input the game waits for a key that never comes: the run ends a little later
// than the game could have gone on by itself, rather than at the end the replay claims (here
// eleven days of polls later, or never).
TEST_F(HostileReplayTest, AReplayWhoseInputsEndBeforeItsGameEndsQuicklyAndSaysSo) {
  struct Case {
    std::string name;
    std::function<gh::Replay()> make;
  };
  const std::vector<Case> cases = {
      {"the best score's name never typed",
       [] {
         gh::Replay replay = Golden("whole-game.ghreplay");
         replay.inputs.events.resize(14); // the moves, not the name
         replay.inputs.polls = gh::kMostPolls;
         return replay;
       }},
      {"no input at all: the title waits",
       [] {
         gh::Replay replay = Golden("window-closed.ghreplay");
         replay.inputs.events.clear();
         replay.inputs.polls = gh::kMostPolls;
         return replay;
       }},
      {"a time skip the last input, long after the last key",
       [] {
         gh::Replay replay = Golden("whole-game.ghreplay");
         replay.inputs.events.resize(14);
         replay.inputs.skips = {{50'000, 1'000'000}};
         replay.inputs.polls = gh::kMostPolls;
         return replay;
       }},
  };
  for (const Case& hostile : cases) {
    const ProgramEnd end = Verify(Written("hostile.ghreplay", hostile.make()));
    ASSERT_TRUE(end.exited) << hostile.name << ": still running after " << end.seconds << " s";
    EXPECT_LT(end.seconds, kBoundSeconds) << hostile.name;
    EXPECT_EQ(end.status, 1) << hostile.name << "\n" << end.output << end.errors;
    EXPECT_NE(end.output.find("the replay ends before its game does\n"), std::string::npos)
        << hostile.name << "\n"
        << end.output;
  }
  EXPECT_EQ(LeftInTemporary(), std::vector<std::string>{});
}

// Numbers that would take the emulated PC's clock past what it counts in (its ticks, 32 bits)
// are refused as the file is read, before anything is played.
TEST_F(HostileReplayTest, NumbersPastWhatTheMachineCountsInAreRefusedWithWhatAndWhere) {
  struct Case {
    std::string name;
    std::function<gh::Replay()> make;
    std::string message;
  };
  // The title left, then skips of a day each at every poll, then Exit Game, whose one-second
  // wait counts the clock's ticks: three thousand days of them are more than 2^32 ticks.
  auto daysThenExitGame = [](std::uint64_t days) {
    gh::Replay replay = Golden("whole-game.ghreplay");
    replay.inputs.events.resize(1);
    replay.inputs.skips.clear();
    for (std::uint64_t i = 0; i < days; ++i) {
      replay.inputs.skips.push_back({10 + i, kDay});
    }
    const std::uint64_t menu = 20 + days;
    replay.inputs.events.push_back(Key(menu, kDownScanCode));
    replay.inputs.events.push_back(Key(menu + 10, kDownScanCode));
    replay.inputs.events.push_back(Key(menu + 20, kEnterScanCode));
    replay.inputs.polls = menu + 1000;
    return replay;
  };
  const std::vector<Case> cases = {
      {"more polls than any game has",
       [] {
         gh::Replay replay = Golden("whole-game.ghreplay");
         replay.inputs.polls = gh::kMostPolls + 1;
         return replay;
       },
       "keys section: more polls than any game has (100000001, at most 100000000) (at byte "},
      {"five thousand days skipped, then the clock's ticks counted",
       [&] { return daysThenExitGame(5000); },
       "time skips section: time skips of more than three years in all (at byte "},
      {"three years and a day skipped", [&] { return daysThenExitGame(3 * 365 + 2); },
       "time skips section: time skips of more than three years in all (at byte "},
  };
  for (const Case& hostile : cases) {
    const ProgramEnd end = Verify(Written("hostile.ghreplay", hostile.make()));
    ASSERT_TRUE(end.exited) << hostile.name;
    EXPECT_EQ(end.status, 2) << hostile.name << "\n" << end.output << end.errors;
    EXPECT_NE(end.errors.find(hostile.message), std::string::npos) << hostile.name << "\n"
                                                                   << end.errors;
    EXPECT_EQ(end.output, "") << hostile.name;
  }
  // At the limits themselves a replay reads and plays (and differs, having skipped ahead).
  const ProgramEnd end = Verify(Written("limits.ghreplay", daysThenExitGame(3 * 365)));
  EXPECT_EQ(end.status, 1) << end.output << end.errors;
  EXPECT_NE(end.output.find("first difference: frame "), std::string::npos) << end.output;
}

// A name, a version or a file's own name from the file comes out with its control characters
// written as \xNN: nothing a replay holds can move the terminal's cursor, clear it or retitle it.
TEST_F(HostileReplayTest, TextsFromTheFileArePrintedWithTheirControlCharactersEscaped) {
  struct Case {
    std::string name;
    std::function<fs::path()> make;
    std::string printed; // as it must show
  };
  const std::vector<Case> cases = {
      {"a written file's name in the comparison",
       [&] {
         gh::Replay replay = Golden("whole-game.ghreplay");
         replay.result.files.push_back({"Tmp\x1b]0;owned\x07.Dat", 1, 0});
         return Written("file-name.ghreplay", replay);
       },
       "Tmp\\x1b]0;owned\\x07.Dat"},
      {"a game file's name in the refusal",
       [&] {
         gh::Replay replay = Golden("whole-game.ghreplay");
         replay.suppliedFiles.front().name = "Sprite00\x1b[2J\r.Pic";
         return Written("supplied-name.ghreplay", replay);
       },
       "Sprite00\\x1b[2J\\x0d.Pic"},
      {"a start file's name in the refusal",
       [&] {
         gh::Replay replay = Golden("whole-game.ghreplay");
         replay.startFiles.back().name = "Tmp.Dat\x9b"
                                         "31m";
         return Written("start-name.ghreplay", replay);
       },
       "carries a file named 'Tmp.Dat\\x9b31m'"},
      {"a C1 control character written in UTF-8",
       [&] {
         gh::Replay replay = Golden("whole-game.ghreplay");
         replay.startFiles.back().name = "Tmp.Dat\xc2\x9b"
                                         "31m";
         return Written("start-name-utf8.ghreplay", replay);
       },
       "carries a file named 'Tmp.Dat\\xc2\\x9b31m'"},
      {"a variable named twice",
       [&] {
         gh::Replay replay = Golden("whole-game.ghreplay");
         replay.start.environment[0].name = "BLA\x1b[8mSTER";
         replay.start.environment[1].name = "BLA\x1b[8mSTER";
         return Written("variable.ghreplay", replay);
       },
       "the variable BLA\\x1b[8mSTER twice"},
      {"the version that made a file of the first format",
       [&] {
         return Written("first.ghreplay", std::string("GHREPLAY\x01\x00HEAD\x2A\x00\x00\x00"
                                                      "\x0a"
                                                      "1.0\x1b[31m.0\x06window",
                                                      36));
       },
       "made by Glimmerhunter 1.0\\x1b[31m.0 in replay format 1"},
      {"the file's own name", [&] { return Written("bad\x1b[2J.ghreplay", "not a replay"); },
       "bad\\x1b[2J.ghreplay: this is not a Glimmerhunter replay"},
  };
  for (const Case& hostile : cases) {
    const ProgramEnd end = Verify(hostile.make());
    ASSERT_TRUE(end.exited) << hostile.name;
    const std::string printed = end.output + end.errors;
    EXPECT_NE(printed.find(hostile.printed), std::string::npos) << hostile.name << "\n" << printed;
    for (const char c : printed) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F && byte < 0x80))
          << hostile.name << ": a raw byte " << int{byte} << " printed\n"
          << printed;
    }
  }
}

// SIGINT (Ctrl+C) or SIGTERM in the middle of a long run stops it as Escape would: its
// scratch folder goes, and the program ends by the signal.
TEST_F(HostileReplayTest, ASignalStopsAVerificationAndItsScratchFolderGoes) {
  const fs::path replay = Written("long.ghreplay", MenuWalkedDownAndUp(200'000));
  for (const int signal : {SIGINT, SIGTERM}) {
    gh::test::ChildProgram verify(VerifyStart(replay));
    ASSERT_TRUE(WaitFor(10.0, [&] { return !LeftInTemporary().empty(); }))
        << "no scratch folder made";
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // well into the run
    ASSERT_TRUE(verify.Running()) << "the run is over before the signal";
    ::kill(verify.pid(), signal);
    const auto sent = std::chrono::steady_clock::now();
    const ProgramEnd end = verify.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3)) << signal;
    EXPECT_EQ(end.signal, signal) << end.output << end.errors;
    EXPECT_EQ(end.output, "") << signal;
    EXPECT_EQ(LeftInTemporary(), std::vector<std::string>{}) << signal;
  }
}

} // namespace
