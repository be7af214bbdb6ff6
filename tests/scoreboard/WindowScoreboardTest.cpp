// The window's scoreboard: the real program on an X server of the test's own sends a game it
// played with F5 to the real server on loopback, goes on playing while a scoreboard keeps it
// waiting, and with no scoreboard set opens no network socket at all in a whole session.
// SPDX-License-Identifier: MIT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pwd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "RunningGame.h"
#include "ServerProcess.h"
#include "XSession.h"
#include "replay/Replay.h"
#include "replay/ReplayFile.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

bool Shows(const RunningGame& game, const std::string& text) {
  const auto screen = game.Screen();
  return screen && FindText(ScreenImage(*screen), text);
}

// What the window shows, for a failure's message.
std::string What(const RunningGame& game) {
  const auto screen = game.Screen();
  return game.Title() + "\n" + (screen ? ScreenToUtf8(ScreenImage(*screen)) : "(no 1:1 picture)");
}

// The settings file of the game's home, with the scoreboard set (or no file for none), and a
// best score below any game's, so that each game asks for a name.
RunningGame::Setup WithScoreboard(const std::string& url) {
  RunningGame::Setup setup;
  setup.prepare = [url](const fs::path& folder) {
    WriteBytes(folder / "Score.Dat", "-1,\"Old\"\r\n");
    if (!url.empty()) {
      fs::create_directories(folder / "home/.config/glimmerhunter");
      WriteBytes(folder / "home/.config/glimmerhunter/settings.ini", "scoreboard = " + url + "\n");
    }
  };
  setup.environment = {{"no_proxy", "127.0.0.1"}};
  return setup;
}

// From the menu: a game straight into the wall, its best score named "Ro", back to the menu.
void PlayAGame(RunningGame& game, XSession& session) {
  ASSERT_TRUE(game.ReachMenu());
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Score:"); })) << What(game);
  ASSERT_TRUE(game.IntoTheWall());
  ASSERT_TRUE(WaitFor(15.0, [&] { return Shows(game, "Enter Your Name:"); })) << What(game);
  ASSERT_TRUE(session.Xdotool("type --delay 60 Ro"));
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Enter Your Name: Ro"); }));
  ASSERT_TRUE(game.Key("Return"));
  // The best scores, until a key: then the game has ended.
  ASSERT_TRUE(WaitFor(10.0, [&] { return Shows(game, "HighScore"); })) << What(game);
  ASSERT_TRUE(game.Key("Return"));
}

// The environment variables docs/REPLAY-FORMAT.md says a replay holds: its list's
// "Environment variables" item, each name in backquotes.
std::set<std::string> DocumentedVariables() {
  const std::string docs = ReadBytes(fs::path(GH_SOURCE_DIR) / "docs/REPLAY-FORMAT.md");
  const std::size_t item = docs.find("- **Environment variables**:");
  const std::size_t end = docs.find("\n- **", item + 1);
  std::set<std::string> names;
  const std::string text = docs.substr(item, end - item);
  const std::regex name("`([A-Z_]+)`");
  for (auto at = std::sregex_iterator(text.begin(), text.end(), name); at != std::sregex_iterator();
       ++at) {
    names.insert((*at)[1].str());
  }
  return names;
}

bool TitleSays(const RunningGame& game, const std::string& text, double seconds) {
  return WaitFor(seconds, [&] { return game.Title().find(text) != std::string::npos; });
}

TEST(WindowScoreboard, F5SendsTheGameJustPlayedAndTheMessageLineSaysItsRank) {
  ScratchDirectory scratch{fs::temp_directory_path(), ScratchDirectory::Enter::No};
  ServerProcess server({"--database", (scratch.path() / "scores.sqlite").string()},
                       scratch.path() / "server.log");
  ASSERT_TRUE(server.serving()) << server.Log();
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  // Marks of the machine that must not reach a replay: a user, a host, a folder, a variable.
  RunningGame::Setup setup = WithScoreboard("http://127.0.0.1:" + std::to_string(server.port()));
  setup.environment.insert(setup.environment.end(), {{"USER", "private-user-mark"},
                                                     {"LOGNAME", "private-user-mark"},
                                                     {"HOSTNAME", "private-host-mark"},
                                                     {"GH_SECRET", "private-variable-mark"}});
  RunningGame game(session, {}, setup);
  ASSERT_TRUE(game.ready());
  // Before any game there is nothing to send.
  ASSERT_TRUE(game.ReachMenu());
  ASSERT_TRUE(game.Key("F5"));
  EXPECT_TRUE(TitleSays(game, "No game to send yet", 5.0)) << game.Title();
  // The message goes by, and the menu shows plainly again.
  ASSERT_TRUE(WaitFor(10.0, [&] { return game.Title() == "Glimmerhunter"; })) << game.Title();
  PlayAGame(game, session);
  ASSERT_TRUE(TitleSays(game, "F5 sends this game to the scoreboard", 15.0))
      << What(game) << game.Terminate().errors;
  ASSERT_TRUE(game.Key("F5"));
  EXPECT_TRUE(TitleSays(game, "Sent: rank 1", 30.0)) << game.Title() << server.Log();
  const std::string board = server.Get("/api/board?speed=12").body;
  EXPECT_NE(board.find("\"name\":\"Ro\""), std::string::npos) << board;
  // It went with the ticket taken at the start: the run counts as live.
  EXPECT_NE(board.find("\"live\":true"), std::string::npos) << board;

  // What the server got holds the documented variables and nothing of the machine.
  std::smatch link;
  ASSERT_TRUE(std::regex_search(board, link, std::regex("\"replay\":\"([^\"]+)\"")));
  const std::string sent = server.Get(link[1].str()).body;
  const ReplayReadResult read = DecodeReplay(sent);
  ASSERT_TRUE(read.replay) << read.error;
  const Replay& replay = *read.replay;
  EXPECT_EQ(replay.recordedOn, "window");
  std::set<std::string> variables;
  for (const EnvironmentRead& read : replay.start.environment) {
    variables.insert(read.name);
    if (read.name == "GLIMMERHUNTER_PORT_TRACE") {
      EXPECT_EQ(read.value.value_or(""), "") << "the trace's path is the player's";
    }
  }
  EXPECT_EQ(variables, DocumentedVariables());
  for (const ReplayFile& file : replay.startFiles) {
    EXPECT_TRUE(file.name == "Speed.Dat" || file.name == "Score.Dat" || file.name == "Tmp.Dat")
        << file.name;
  }
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  const passwd* user = getpwuid(getuid());
  const std::string marks[] = {"private-user-mark",
                               "private-host-mark",
                               "private-variable-mark",
                               game.folder().string(),
                               game.folder().filename().string(),
                               std::string(host),
                               user != nullptr ? user->pw_name : "root"};
  for (const std::string& mark : marks) {
    ASSERT_FALSE(mark.empty());
    EXPECT_EQ(sent.find(mark), std::string::npos) << "the replay holds " << mark;
  }
  EXPECT_TRUE(game.running());
  const ProgramEnd end = game.Terminate();
  EXPECT_EQ(end.status, 0) << end.errors;
}

TEST(WindowScoreboard, WhileTheScoreboardKeepsItWaitingTheGameGoesOnThenSaysUnreachable) {
  // A port that takes connections (the system's backlog) and never answers any.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ASSERT_EQ(listen(listener, 16), 0);

  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  RunningGame game(session, {},
                   WithScoreboard("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))));
  ASSERT_TRUE(game.ready());
  PlayAGame(game, session);
  ASSERT_TRUE(TitleSays(game, "F5 sends this game", 15.0)) << game.Title();
  ASSERT_TRUE(game.Key("F5"));
  // The next game plays at once: the face moves while the scoreboard says nothing.
  ASSERT_TRUE(WaitFor(10.0, [&] { return Shows(game, "Start Game"); })) << What(game);
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(game.Key("Right"));
  const std::string first = game.File("Tmp.Dat");
  EXPECT_TRUE(WaitFor(4.0, [&] {
    const std::string now = game.File("Tmp.Dat");
    return !now.empty() && now != first;
  })) << "the face does not move while the game is being sent";
  EXPECT_EQ(game.Title().find("unreachable"), std::string::npos)
      << "the scoreboard answered before the game went on: " << game.Title();
  EXPECT_TRUE(TitleSays(game, "Scoreboard unreachable", 20.0)) << game.Title();
  EXPECT_TRUE(game.running());
  const ProgramEnd end = game.Terminate();
  EXPECT_EQ(end.status, 0);
  EXPECT_NE(end.errors.find("no answer for 5 s"), std::string::npos) << end.errors;
  close(listener);
}

TEST(WindowScoreboard, AWholeSessionWithoutAScoreboardOpensNoNetworkSocket) {
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  const struct {
    const char* what;
    std::string scoreboard;
    bool network;
  } cases[] = {
      {"no scoreboard", "", false},
      // The watch itself: with one set, the start's ticket opens a socket.
      {"a scoreboard set", "http://127.0.0.1:1", true},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch{fs::temp_directory_path(), ScratchDirectory::Enter::No};
    const fs::path trace = scratch.path() / "sockets.txt";
    RunningGame::Setup setup = WithScoreboard(c.scoreboard);
    setup.wrapper = {"/usr/bin/strace", "-f", "-qq", "-e", "trace=socket", "-o", trace.string()};
    // The leak check of a sanitized build cannot run under ptrace, and ends such a run with 1.
    setup.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    RunningGame game(session, {}, setup);
    ASSERT_TRUE(game.ready()) << c.what;
    PlayAGame(game, session);
    EXPECT_NE(game.File("Score.Dat").find("\"Ro\""), std::string::npos) << c.what;
    // Back in the menu, Exit Game ends the program.
    ASSERT_TRUE(WaitFor(10.0, [&] { return Shows(game, "Start Game"); })) << What(game);
    ASSERT_TRUE(game.Key("Down"));
    ASSERT_TRUE(game.Key("Down"));
    ASSERT_TRUE(game.Key("Return"));
    ASSERT_TRUE(WaitFor(15.0, [&] { return !game.running(); })) << c.what << What(game);
    const ProgramEnd end = game.Finish();
    EXPECT_EQ(end.status, 0) << c.what << end.errors;
    const std::string calls = ReadBytes(trace);
    // The X server's socket is seen: the watch sees every socket the program makes.
    EXPECT_NE(calls.find("socket(AF_UNIX"), std::string::npos) << c.what << calls;
    EXPECT_EQ(std::regex_search(calls, std::regex("socket\\(AF_INET6?,")), c.network)
        << c.what << "\n"
        << calls;
  }
}

} // namespace
} // namespace gh::test
