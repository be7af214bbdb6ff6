// The real executable in the build tree: it plays in its current directory, reads its command
// line and keeps its settings.
// SPDX-License-Identifier: MIT
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;
using gh::test::ProgramEnd;
using gh::test::ProgramStart;

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override { gh::test::CopyGameFolder(folder_); }

  // The program started in the game folder with a home of its own, so that no test reads or
  // writes the settings of whoever runs them.
  ProgramStart InFolder(std::vector<std::string> arguments = {}) const {
    ProgramStart start;
    start.arguments = std::move(arguments);
    start.directory = folder_;
    start.environment = {
        {"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}};
    return start;
  }

  fs::path SettingsFile() const { return home_.path() / ".config/glimmerhunter/settings.ini"; }

  gh::test::ScratchDirectory home_;
  gh::test::ScratchDirectory directory_;
  const fs::path folder_ = directory_.path();
};

TEST_F(ProgramTest, MissingTitlePictureReportsFileNotFoundAndExitsAtOnce) {
  fs::remove(folder_ / "Sprite00.Pic");
  ProgramEnd end = gh::test::RunProgram(InFolder());
  ASSERT_TRUE(end.exited) << "still running after " << end.seconds << " s";
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.output.rfind("\r\nFile not found in ", 0), 0u) << end.output;
  EXPECT_EQ(end.output.find("Hit any key"), std::string::npos);
  EXPECT_EQ(end.output.substr(end.output.size() - 2), "\r\n");
  EXPECT_LT(end.seconds, 5.0);
  // One line more, on standard error, names the file and where it was looked for.
  EXPECT_EQ(end.errors, "glimmerhunter: the game file Sprite00.Pic was not found in " +
                            folder_.string() + "\n");
}

TEST_F(ProgramTest, MissingTitleSoundIsCreatedEmptyAndEndsWithDivisionByZero) {
  fs::remove(folder_ / "Sound01.Snd");
  ProgramEnd end = gh::test::RunProgram(InFolder());
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.output.rfind("\r\nDivision by zero in ", 0), 0u) << end.output;
  ASSERT_TRUE(fs::exists(folder_ / "Sound01.Snd"));
  EXPECT_EQ(fs::file_size(folder_ / "Sound01.Snd"), 0u);
  EXPECT_EQ(end.errors, "") << "no file was missing when the game ended";
}

TEST_F(ProgramTest, WithEveryFileInPlaceTheTitleWaitsForAKey) {
  ProgramStart start = InFolder();
  start.timeoutSeconds = 1.5;
  ProgramEnd end = gh::test::RunProgram(start);
  EXPECT_FALSE(end.exited) << end.output << end.errors;
  EXPECT_EQ(end.output, "");
}

// A pace no game can have is said in one line and the default one holds: the game waits on
// its title as ever and ends at once on SIGTERM, where such a rate kept it busy and deaf.
TEST_F(ProgramTest, APollRateOutOfRangeIsSaidAndTheDefaultPaceHolds) {
  for (const char* rate : {"inf", "1e300", "1e-5"}) {
    SCOPED_TRACE(rate);
    ProgramStart start = InFolder();
    start.environment.push_back({"GLIMMERHUNTER_POLL_RATE", rate});
    start.endAfterSeconds = 1.0;
    start.timeoutSeconds = 3.0;
    const ProgramEnd end = gh::test::RunProgram(start);
    ASSERT_TRUE(end.exited) << "still running " << end.seconds - 1.0 << " s after SIGTERM";
    EXPECT_LT(end.seconds, 2.0);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errors, std::string("glimmerhunter: GLIMMERHUNTER_POLL_RATE is 0 (no pace) or a "
                                      "number of polls a second from 1 to 10000, not '") +
                              rate + "'; the default 100 holds\n");
  }
}

// With no session bus address, SDL's D-Bus library would start the dbus-launch it finds on
// PATH to make a bus; the program runs nothing from PATH. A bus of the user's that runs (at
// $XDG_RUNTIME_DIR/bus) is still the one it talks to.
TEST_F(ProgramTest, NoBusLauncherIsStartedFromPathAndTheUsersRunningBusIsKept) {
  gh::test::ScratchDirectory bin;
  const fs::path mark = bin.path() / "launched";
  gh::test::WriteBytes(bin.path() / "dbus-launch",
                       "#!/bin/sh\necho \"$@\" >> '" + mark.string() + "'\nexit 1\n");
  fs::permissions(bin.path() / "dbus-launch", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  ProgramStart start = InFolder();
  start.environment.push_back({"PATH", bin.path().string() + ":" + (path ? path : "/usr/bin")});
  // An X display named (none answers: the window is SDL's dummy one), as libdbus needs to
  // launch a bus for it.
  start.environment.push_back({"DISPLAY", ":4321"});
  start.environment.push_back({"DBUS_SESSION_BUS_ADDRESS", ""});
  start.environment.push_back({"XDG_RUNTIME_DIR", ""});
  start.endAfterSeconds = 1.0;
  ProgramEnd end = gh::test::RunProgram(start);
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0) << end.errors;
  EXPECT_FALSE(fs::exists(mark)) << "started: dbus-launch " << gh::test::ReadBytes(mark);

  // The user's bus, listening in the runtime folder: the program connects to it.
  gh::test::ScratchDirectory runtime;
  const int bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(bus, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (runtime.path() / "bus").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(bus, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(bus, 4), 0);
  start.environment.back() = {"XDG_RUNTIME_DIR", runtime.path().string()};
  // It is let go at once, as a bus that refuses the program would.
  bool reached = false;
  std::thread listener([&] {
    for (int tries = 0; tries < 300 && !reached; ++tries) {
      const int connection = ::accept(bus, nullptr, nullptr);
      if (connection >= 0) {
        reached = true;
        ::close(connection);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  });
  end = gh::test::RunProgram(start);
  listener.join();
  ::close(bus);
  EXPECT_EQ(end.status, 0) << end.errors;
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_TRUE(reached) << "the program never reached the user's bus";
}

TEST_F(ProgramTest, HelpVersionAndBadOptionsAnswerWithoutStartingTheGame) {
  const ProgramEnd help = gh::test::RunProgram(InFolder({"--help"}));
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: glimmerhunter [OPTION]...\n", 0), 0u) << help.output;
  for (const char* option : {"--fullscreen", "--integer-scale", "--volume N",
                             "--no-pause-when-inactive", "--game-dir DIR", "--version"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.errors, "");
  const ProgramEnd version = gh::test::RunProgram(InFolder({"--version"}));
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("glimmerhunter 1.", 0), 0u) << version.output;

  // A bad command line: one line on what is wrong and where to look, and exit status 2.
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--volume", "101"}, "--volume takes a whole number from 0 to 100, not '101'"},
      {{"--volume=x1"}, "--volume takes a whole number from 0 to 100, not 'x1'"},
      {{"--game-dir"}, "option '--game-dir' needs a value"},
      {{"--fullscreen", "Speed.Dat"}, "unexpected argument 'Speed.Dat'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ProgramEnd end = gh::test::RunProgram(InFolder(c.arguments));
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(end.output, "");
    EXPECT_EQ(end.errors, "glimmerhunter: " + c.error + "; try --help\n");
  }
  EXPECT_FALSE(fs::exists(SettingsFile())) << "the game never started";
}

// Only a start that opens a window loads SDL (and the libraries behind it), only a video or
// picture export FFmpeg (and the hundred behind it), and none libcurl: the dynamic loader's own
// account of the files it loaded (glibc's LD_DEBUG) says which did.
TEST_F(ProgramTest, OnlyAStartThatOpensAWindowLoadsSdlAndOnlyAVideoExportFfmpeg) {
  struct Case {
    std::vector<std::string> arguments;
    bool opensAWindow;
    bool exportsVideo;
  };
  const std::string golden = GH_SOURCE_DIR "/tests/data/replays/window-closed.ghreplay";
  const std::string clip = (folder_ / "clip").string();
  for (const Case& start : {Case{{"--version"}, false, false}, Case{{"--help"}, false, false},
                            Case{{"--verify", golden}, false, false},
                            Case{{"--export", golden, clip + ".wav"}, false, false},
                            Case{{"--export", golden, clip + ".gif"}, false, true},
                            Case{{"--bogus"}, false, false}, Case{{}, true, false}}) {
    const std::string said = start.arguments.empty() ? "the game" : start.arguments.back();
    if (start.arguments.empty()) {
      fs::remove(folder_ / "Sprite00.Pic"); // the game, when it starts, reports and ends at once
    }
    ProgramStart program = InFolder(start.arguments);
    program.environment.emplace_back("LD_DEBUG", "files");
    const ProgramEnd end = gh::test::RunProgram(program);
    ASSERT_TRUE(end.exited) << said;
    EXPECT_NE(end.errors.find("file=libc.so.6"), std::string::npos) << said << ": " << end.errors;
    EXPECT_EQ(end.errors.find("file=libSDL2") != std::string::npos, start.opensAWindow)
        << said << ": " << end.errors;
    EXPECT_EQ(end.errors.find("file=libavcodec") != std::string::npos, start.exportsVideo)
        << said << ": " << end.errors;
    // No scoreboard is set: nothing of the network is loaded either.
    EXPECT_EQ(end.errors.find("file=libcurl"), std::string::npos) << said << ": " << end.errors;
    if (start.exportsVideo) {
      EXPECT_EQ(end.status, 0) << end.errors;
      EXPECT_TRUE(fs::exists(clip + ".gif"));
    }
  }
}

TEST_F(ProgramTest, ASecondCopyOnTheSameFolderSaysSoAndExitsWithStatus1) {
  ProgramStart first = InFolder();
  first.endAfterSeconds = 1.5;
  gh::test::ChildProgram running(first);
  ProgramEnd second;
  // The first copy takes its lock at once; give it a moment to start.
  for (int tries = 0; tries < 10; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    second = gh::test::RunProgram(InFolder());
    if (second.status == 1) {
      break;
    }
  }
  EXPECT_TRUE(second.exited);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.errors,
            "glimmerhunter: the game is already running in " + folder_.string() + "\n");
  EXPECT_EQ(second.output, "");
  ProgramEnd end = running.Finish();
  EXPECT_TRUE(end.exited) << "the first copy plays on";
  EXPECT_EQ(end.status, 0);

  // Once the first copy has ended the folder is free again.
  ProgramStart again = InFolder();
  again.endAfterSeconds = 0.5;
  EXPECT_EQ(gh::test::RunProgram(again).status, 0);
}

TEST_F(ProgramTest, TheSettingsFileIsReadReportedOnceAndKeptForTheNextStart) {
  fs::create_directories(SettingsFile().parent_path());
  gh::test::WriteBytes(SettingsFile(), "# mine\n"
                                       "integer_scale = yes\n"
                                       "volume = 30\n"
                                       "volume = loud\n"
                                       "what is this\n"
                                       "colour = red\n"
                                       "window_width = 800\n");
  ProgramStart start = InFolder();
  start.endAfterSeconds = 1.0;
  ProgramEnd first = gh::test::RunProgram(start);
  ASSERT_TRUE(first.exited);
  EXPECT_EQ(first.status, 0);
  const std::string file = SettingsFile().string();
  EXPECT_EQ(first.errors,
            "glimmerhunter: " + file +
                " line 4: volume is a whole number from 0 to 100, not 'loud'; the line is ignored\n"
                "glimmerhunter: " +
                file +
                " line 5: not a 'key = value' line; the line is ignored\n"
                "glimmerhunter: " +
                file + " line 6: unknown setting 'colour'; the line is ignored\n");

  // The player's text stays as it was, bad lines and all (they are reported again at every
  // start until the player mends them); what the window adds goes at its end.
  const std::string kept = gh::test::ReadBytes(SettingsFile());
  const std::string mine = "# mine\n"
                           "integer_scale = yes\n"
                           "volume = 30\n"
                           "volume = loud\n"
                           "what is this\n"
                           "colour = red\n"
                           "window_width = 800\n";
  // What the window adds: its height and place, which the file did not have.
  EXPECT_TRUE(kept.starts_with(mine + "window_height = 480\nwindow_x = ")) << kept;
  EXPECT_NE(kept.find("\nwindow_y = "), std::string::npos) << kept;

  // Options on the command line hold for their start only.
  start.arguments = {"--volume", "5", "--no-pause-when-inactive"};
  ProgramEnd second = gh::test::RunProgram(start);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.errors, first.errors);
  EXPECT_EQ(gh::test::ReadBytes(SettingsFile()), kept);
}

TEST_F(ProgramTest, WithoutASettingsFileOneIsWrittenWithTheDefaults) {
  ProgramStart start = InFolder();
  start.endAfterSeconds = 1.0;
  ProgramEnd end = gh::test::RunProgram(start);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.errors, "");
  const std::string written = gh::test::ReadBytes(SettingsFile());
  for (const char* line :
       {"\nfullscreen = false\n", "\nscaling = sharp\n", "\nvolume = 100\n",
        "\npause_when_inactive = true\n", "\nwindow_width = 640\n", "\nwindow_height = 480\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line;
  }
  // The build tree's program plays where it was started and makes no folder of its own.
  EXPECT_FALSE(fs::exists(home_.path() / ".local"));
}

} // namespace
