// The command line: each option, and every way it can be wrong.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Settings.h"

namespace gh {
namespace {

using Action = CommandLine::Action;

// No argument may leave a default behind in the result. An optional converts to bool by whether it
// holds a value, not by the value held, so a volume of 0 or a fullscreen of false stored here
// would fail the check as well.
TEST(CommandLine, NoArgumentsPlaysWithNothingChanged) {
  const CommandLine command = ParseCommandLine({});
  EXPECT_EQ(command.action, Action::Play);
  EXPECT_FALSE(command.fullscreen || command.scaling || command.volume ||
               command.pauseWhenInactive || command.gameDirectory);
}

// Covers both spellings of a value: as the next argument, as in --volume 0, and after an equals
// sign, as in --game-dir=. The folder has a space in it, and since it arrives inside a single
// argument it must come out whole.
TEST(CommandLine, EachOptionSetsItsSettingForThisStart) {
  const CommandLine command =
      ParseCommandLine({"--fullscreen", "--integer-scale", "--volume", "0",
                        "--no-pause-when-inactive", "--game-dir=/tmp/my game"});
  EXPECT_EQ(command.action, Action::Play);
  EXPECT_EQ(command.fullscreen, true);
  EXPECT_EQ(command.scaling, Scaling::Integer);
  // Zero is the lowest volume accepted and has to count as given; code that took 0 for "not set"
  // would lose it.
  EXPECT_EQ(command.volume, 0);
  EXPECT_EQ(command.pauseWhenInactive, false);
  EXPECT_EQ(command.gameDirectory, "/tmp/my game");

  // 100 is the upper end of the range, still accepted; the refusal cases further down start at
  // 101.
  EXPECT_EQ(ParseCommandLine({"--volume=100"}).volume, 100);
  EXPECT_EQ(ParseCommandLine({"--game-dir", "here"}).gameDirectory, "here");
  // Parsing starts afresh each time.
  EXPECT_EQ(ParseCommandLine({"--volume", "7"}).volume, 7);
}

// Every option that switches something on has its form that switches it off, for a setting
// the settings file has turned on; the last one given counts.
TEST(CommandLine, TheOffFormsAndTheScalingModes) {
  // The off form stores false and does not merely leave the setting unset, since an unset one
  // could not overrule a stored value.
  EXPECT_EQ(ParseCommandLine({"--windowed"}).fullscreen, false);
  EXPECT_EQ(ParseCommandLine({"--windowed", "--fullscreen"}).fullscreen, true);
  EXPECT_EQ(ParseCommandLine({"--pause-when-inactive"}).pauseWhenInactive, true);
  // With no scaling option before it, the off form still picks a definite mode, Sharp.
  EXPECT_EQ(ParseCommandLine({"--no-integer-scale"}).scaling, Scaling::Sharp);
  EXPECT_EQ(ParseCommandLine({"--integer-scale", "--no-integer-scale"}).scaling, Scaling::Sharp);
  EXPECT_EQ(ParseCommandLine({"--scaling=nearest"}).scaling, Scaling::Nearest);
  EXPECT_EQ(ParseCommandLine({"--scaling", "integer"}).scaling, Scaling::Integer);
  EXPECT_EQ(ParseCommandLine({"--scaling=sharp"}).scaling, Scaling::Sharp);
}

// --help lists every option, short ones too, the window keys, the files and the
// environment.
TEST(CommandLine, TheHelpNamesEveryOptionKeyFileAndVariable) {
  // Every entry is looked up as a plain substring, so spacing and placeholders count: "--scale N"
  // fails if the help writes "--scale=N". The on and off forms cannot stand in for each other,
  // because "--no-integer-scale" does not contain "--integer-scale" with its two dashes.
  const std::string help = UsageText();
  for (const char* word : {"--fullscreen",
                           "--windowed",
                           "--scaling=MODE",
                           "--integer-scale",
                           "--no-integer-scale",
                           "--volume N",
                           "--pause-when-inactive",
                           "--no-pause-when-inactive",
                           "--game-dir DIR",
                           "--export REPLAY FILE",
                           "--rate N",
                           "--scale N",
                           "--start-at S",
                           "--stop-at S",
                           "--last S",
                           "-h, --help",
                           "-V, --version",
                           "Alt+Enter, F11",
                           "F12",
                           "Pause, F10",
                           "F7",
                           "F8, F9",
                           "F5",
                           "--submit FILE",
                           "--scoreboard URL",
                           "gamepad",
                           "settings.ini",
                           "~/.local/share/glimmerhunter",
                           "GLIMMERHUNTER_POLL_RATE",
                           "BLASTER",
                           "GLIMMERHUNTER_PORT_TRACE",
                           "SDL_VIDEODRIVER",
                           "XDG_CONFIG_HOME"}) {
    // The word is added to the message because the failing line is the same for the whole list.
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

// The help fits a terminal or a command prompt of 80 columns: a line of 80 would leave the
// cursor on the next line and show a blank line after it.
TEST(CommandLine, EveryLineOfTheHelpFitsEightyColumns) {
  const std::string help = UsageText();
  // The loop below measures only text that a newline ends, so an unfinished last line would go
  // unchecked; this stops the test first.
  ASSERT_TRUE(help.ends_with("\n"));
  std::size_t start = 0;
  // Each round measures from start up to, but not including, the newline at end, then moves start
  // one past it. An empty line gives end equal to start, a length of 0.
  for (std::size_t end = help.find('\n'); end != std::string::npos;
       start = end + 1, end = help.find('\n', start)) {
    // The length is in bytes: 79 passes, 80 fails.
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
}

TEST(CommandLine, ExportTakesTheReplayTheFileAndTheClip) {
  // The two words after --export are the replay and the file to write, in that order. --scale
  // comes before --export here, so whether the clip options have an export to go with can be
  // judged only once the whole line is read.
  const CommandLine command =
      ParseCommandLine({"--scale", "3", "--export", "game.ghreplay", "clip.WebM", "--start-at",
                        "1.5", "--stop-at=20", "--rate", "44100", "--game-dir", "games"});
  // An export keeps the action Play; replayAction is what sets it apart. On a refusal the test
  // ends here and prints the parser's reason.
  ASSERT_EQ(command.action, Action::Play) << command.error;
  EXPECT_EQ(command.replayAction, CommandLine::ReplayAction::Export);
  EXPECT_EQ(command.replayFile, "game.ghreplay");
  // The ending is accepted whatever its case, and the name is kept exactly as typed.
  EXPECT_EQ(command.exportFile, "clip.WebM");
  EXPECT_EQ(command.scale, 3);
  EXPECT_EQ(command.rate, 44100);
  // The times in this test, 1.5, 20 and 4, are exact in binary floating point, so comparing with
  // plain equality is sound.
  EXPECT_EQ(command.startAt, 1.5);
  EXPECT_EQ(command.stopAt, 20.0);
  EXPECT_EQ(command.last, std::nullopt);
  EXPECT_EQ(command.gameDirectory, "games"); // the options after the file are read on
  // --last needs a command line of its own, as it is refused together with --start-at or
  // --stop-at.
  EXPECT_EQ(ParseCommandLine({"--export", "g.ghreplay", "end.gif", "--last", "4"}).last, 4.0);
}

TEST(CommandLine, HelpAndVersionWinOverPlaying) {
  EXPECT_EQ(ParseCommandLine({"--help"}).action, Action::ShowHelp);
  // Help wins over an option read before it, not just when it stands alone.
  EXPECT_EQ(ParseCommandLine({"--fullscreen", "--help"}).action, Action::ShowHelp);
  EXPECT_EQ(ParseCommandLine({"-h"}).action, Action::ShowHelp);
  EXPECT_EQ(ParseCommandLine({"--version"}).action, Action::ShowVersion);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // "begins with". The space after the name makes sure the word ends there.
  EXPECT_EQ(VersionText().rfind("glimmerhunter ", 0), 0u);
  EXPECT_EQ(UsageText().rfind("Usage: glimmerhunter", 0), 0u);
}

// Submitting, like exporting, is a replay action under the action Play. The scoreboard address
// comes back as typed, and it is accepted without --submit too, for a game played.
TEST(CommandLine, SubmitTakesAReplayAndTheScoreboardForThisStart) {
  const CommandLine command =
      ParseCommandLine({"--submit", "game.ghreplay", "--scoreboard", "https://scores.example"});
  EXPECT_EQ(command.action, Action::Play);
  EXPECT_EQ(command.replayAction, CommandLine::ReplayAction::Submit);
  EXPECT_EQ(command.replayFile, "game.ghreplay");
  EXPECT_EQ(command.scoreboard, "https://scores.example");
  // A game played with a scoreboard for this start.
  EXPECT_EQ(ParseCommandLine({"--scoreboard", "http://127.0.0.1:8080"}).scoreboard,
            "http://127.0.0.1:8080");
}

TEST(CommandLine, AnUnknownOptionOrABadValueIsRefusedWithItsReason) {
  // Each row is a whole command line and the exact message it must give. Some rows guard against a
  // near miss: "-hq" reports '-q' although -h alone would show the help, "--export game.ghreplay
  // --scale 2" must not take --scale as the file to write, and a clip from 5 to 5 seconds is
  // refused because its end has to be later than its start.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-q"}, "unknown option '-q'"},
      {{"--fullscreen", "-hq"}, "unknown option '-q'"},
      {{"--fullscreen=yes"}, "option '--fullscreen' takes no value"},
      {{"--fullscreenx"}, "unknown option '--fullscreenx'"},
      {{"--volume"}, "option '--volume' needs a value"},
      {{"--volume", "-1"}, "--volume takes a whole number from 0 to 100, not '-1'"},
      {{"--volume", "101"}, "--volume takes a whole number from 0 to 100, not '101'"},
      {{"--volume", "5.5"}, "--volume takes a whole number from 0 to 100, not '5.5'"},
      {{"--volume", ""}, "--volume takes a whole number from 0 to 100, not ''"},
      {{"--volume", " 5"}, "--volume takes a whole number from 0 to 100, not ' 5'"},
      {{"--game-dir="}, "--game-dir needs a folder"},
      {{"--scaling=blurry"}, "--scaling is sharp, nearest or integer, not 'blurry'"},
      {{"--scaling"}, "option '--scaling' needs a value"},
      {{"--windowed=no"}, "option '--windowed' takes no value"},
      {{"play"}, "unexpected argument 'play'"},
      {{"--volume", "5", "loud"}, "unexpected argument 'loud'"},
      {{"--export", "game.ghreplay"},
       "--export needs the replay and the file to write: --export REPLAY FILE"},
      {{"--export", "game.ghreplay", "--scale", "2"},
       "--export needs the replay and the file to write: --export REPLAY FILE"},
      {{"--export", "game.ghreplay", "clip.avi"},
       "--export writes a .wav, .webm, .mp4 or .gif file, not 'clip.avi'"},
      {{"--verify", "a.ghreplay", "--export", "b.ghreplay", "c.wav"},
       "one replay at a time: --play, --verify, --export and --submit take one file between them"},
      {{"--scale", "2"}, "--rate, --scale, --start-at, --stop-at and --last go with --export"},
      {{"--export", "g.ghreplay", "c.webm", "--scale", "0"},
       "--scale takes a whole number from 1 to 8, not '0'"},
      {{"--export", "g.ghreplay", "c.webm", "--scale", "1.5"},
       "--scale takes a whole number from 1 to 8, not '1.5'"},
      {{"--export", "g.ghreplay", "c.wav", "--rate", "1000"},
       "--rate takes a whole number of frames a second from 8000 to 192000, not '1000'"},
      {{"--export", "g.ghreplay", "c.wav", "--start-at", "-1"},
       "option '--start-at' takes seconds (0 or more), not '-1'"},
      {{"--export", "g.ghreplay", "c.wav", "--stop-at", "soon"},
       "option '--stop-at' takes seconds (0 or more), not 'soon'"},
      {{"--export", "g.ghreplay", "c.wav", "--start-at", "5", "--stop-at", "5"},
       "--stop-at must come after --start-at"},
      {{"--export", "g.ghreplay", "c.wav", "--last", "5", "--start-at", "1"},
       "--last gives the clip by its end: not with --start-at or --stop-at"},
      {{"--export", "g.ghreplay", "c.wav", "--last", "0"}, "--last needs more than 0 seconds"},
      {{"--submit", ""}, "option '--submit' needs a file"},
      {{"--submit", "a", "--verify", "b"},
       "one replay at a time: --play, --verify, --export and --submit take one file between them"},
      {{"--scoreboard", "example.org"},
       "--scoreboard: a scoreboard's address starts with http:// or https://, not 'example.org'"},
      {{"--scoreboard", "https://"},
       "--scoreboard: the scoreboard's address 'https://' names no host"},
      {{"--play", "a", "--scoreboard", "http://b"},
       "--scoreboard is for a game played or --submit, not a replay watched"},
  };
  for (const auto& c : cases) {
    // Only the first argument is traced, which needs every row to have at least one. Many rows
    // begin with --export, so the message in the comparison below is what tells those apart.
    SCOPED_TRACE(c.arguments.front());
    const CommandLine command = ParseCommandLine(c.arguments);
    EXPECT_EQ(command.action, Action::Refuse);
    // The whole text is compared, so a change of wording in the parser has to be made in the table
    // as well.
    EXPECT_EQ(command.error, c.error);
  }
}

} // namespace
} // namespace gh
