// The command line: each option, and every way it can be wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace gh {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, NoArgumentsPlaysWithNothingChanged) {
  const CommandLine command = ParseCommandLine({});
  EXPECT_EQ(command.action, Action::Play);
  EXPECT_FALSE(command.fullscreen || command.integerScale || command.volume ||
               command.pauseWhenInactive || command.gameDirectory);
}

TEST(CommandLine, EachOptionSetsItsSettingForThisStart) {
  const CommandLine command =
      ParseCommandLine({"--fullscreen", "--integer-scale", "--volume", "0",
                        "--no-pause-when-inactive", "--game-dir=/tmp/my game"});
  EXPECT_EQ(command.action, Action::Play);
  EXPECT_EQ(command.fullscreen, true);
  EXPECT_EQ(command.integerScale, true);
  EXPECT_EQ(command.volume, 0);
  EXPECT_EQ(command.pauseWhenInactive, false);
  EXPECT_EQ(command.gameDirectory, "/tmp/my game");

  EXPECT_EQ(ParseCommandLine({"--volume=100"}).volume, 100);
  EXPECT_EQ(ParseCommandLine({"--game-dir", "here"}).gameDirectory, "here");
  // Parsing starts afresh each time.
  EXPECT_EQ(ParseCommandLine({"--volume", "7"}).volume, 7);
}

TEST(CommandLine, HelpAndVersionWinOverPlaying) {
  EXPECT_EQ(ParseCommandLine({"--help"}).action, Action::ShowHelp);
  EXPECT_EQ(ParseCommandLine({"--fullscreen", "--help"}).action, Action::ShowHelp);
  EXPECT_EQ(ParseCommandLine({"-h"}).action, Action::ShowHelp);
  EXPECT_EQ(ParseCommandLine({"--version"}).action, Action::ShowVersion);
  EXPECT_EQ(VersionText().rfind("glimmerhunter ", 0), 0u);
  EXPECT_EQ(UsageText().rfind("Usage: glimmerhunter", 0), 0u);
}

TEST(CommandLine, AnUnknownOptionOrABadValueIsRefusedWithItsReason) {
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
      {{"play"}, "unexpected argument 'play'"},
      {{"--volume", "5", "loud"}, "unexpected argument 'loud'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const CommandLine command = ParseCommandLine(c.arguments);
    EXPECT_EQ(command.action, Action::Refuse);
    EXPECT_EQ(command.error, c.error);
  }
}

} // namespace
} // namespace gh
