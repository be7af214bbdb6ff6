// The real server on loopback, on SQLite and on a PostgreSQL server of the test's own: the golden
// replays counted, refusals, duplicates, boards, tickets, paging and moderation.
// SPDX-License-Identifier: MIT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ServerProcess.h"
#include "replay/Replay.h"
#include "replay/ReplayFile.h"
#include "server/Database.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;
using gh::test::ServerProcess;
using nlohmann::json;

const fs::path kGolden = fs::path(GH_SOURCE_DIR) / "tests/data/replays";
const fs::path kSpeedFour = fs::path(GH_SOURCE_DIR) / "tests/data/server/speed-4.ghreplay";

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

gh::Replay Decoded(const fs::path& file) {
  return *gh::DecodeReplay(Bytes(file)).replay;
}

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string IdOf(const gh::test::HttpReply& reply) {
  return json::parse(reply.body).value("id", "");
}

// Each test on a database of its own: a SQLite file in its folder, or a database on the shared
// PostgreSQL server.
class ServerApiTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      database_ = (scratch_.path() / "scores.sqlite").string();
      return;
    }
    std::string reason;
    gh::test::Postgresql* postgresql = gh::test::SharedPostgresql(reason);
    if (!postgresql) {
      GTEST_SKIP() << "no PostgreSQL server for this test: " << reason;
    }
    static int databases = 0;
    database_ =
        postgresql->Database("api_" + std::to_string(getpid()) + "_" + std::to_string(++databases));
  }

  std::unique_ptr<ServerProcess> Start(std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"--database", database_, "--workers", "3",
                                          "--rate",     "1000",    "--burst",   "1000"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    auto server = std::make_unique<ServerProcess>(arguments, scratch_.path() / "server.log");
    EXPECT_TRUE(server->serving()) << server->Log();
    return server;
  }

  gh::ScratchDirectory scratch_{fs::temp_directory_path(), gh::ScratchDirectory::Enter::No};
  std::string database_;
};

TEST_P(ServerApiTest, GoldenReplaysCountWithTheRunsScoresNamesAndSpeeds) {
  auto server = Start();
  ASSERT_TRUE(server->serving());
  struct Case {
    fs::path file;
    std::string query;
    int score;
    std::string name; // the typed one wins over ?name=
    int speed;
  };
  const std::vector<Case> cases = {
      {kGolden / "whole-game.ghreplay", "?name=Client", 5, "Golden", 12},
      {kGolden / "trapped-error.ghreplay", "?name=%3Ci%3EAnn%26Lee%3C%2Fi%3E", 0, "<i>Ann&Lee</i>",
       12},
      {kGolden / "window-closed.ghreplay", "?name=Bo", 0, "Bo", 12},
      {kSpeedFour, "", 1, "Kim", 4},
      // Each other host's golden game: the name typed wins over the one sent.
      {kGolden / "browser-game.ghreplay", "?name=Other", 2, "Browser", 12},
      {kGolden / "headless-game.ghreplay", "", 2, "Headless", 12},
      {kGolden / "windows-game.ghreplay", "", 2, "Windows", 12},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    const auto reply = server->Post("/api/replays" + c.query, Bytes(c.file));
    ASSERT_EQ(reply.status, 202) << c.file << reply.body;
    ids.push_back(IdOf(reply));
    EXPECT_EQ(json::parse(reply.body)["status"], "/api/replays/" + ids.back());
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json entry = json::parse(server->AwaitVerdict(ids[i]));
    EXPECT_EQ(entry["state"], "counted") << cases[i].file << entry.dump();
    EXPECT_EQ(entry["score"], cases[i].score) << cases[i].file;
    EXPECT_EQ(entry["name"], cases[i].name) << cases[i].file;
    EXPECT_EQ(entry["speed"], cases[i].speed) << cases[i].file;
    EXPECT_EQ(entry["live"], false);
  }
  // The same bytes again are the same entry, whatever name comes with them.
  const auto again =
      server->Post("/api/replays?name=Other", Bytes(kGolden / "whole-game.ghreplay"));
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(IdOf(again), ids[0]);
  EXPECT_EQ(json::parse(again.body)["duplicate"], true);

  // Speed 12's board: best first, equal scores in the order they were counted; speed 4 alone.
  const json board = json::parse(server->Get("/api/board?speed=12").body);
  ASSERT_EQ(board["entries"].size(), 6u) << board.dump();
  EXPECT_EQ(board["entries"][0]["id"], ids[0]);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(board["entries"][i]["rank"], i + 1);
    if (i > 0) {
      EXPECT_LE(board["entries"][i]["score"], board["entries"][i - 1]["score"]) << "best first";
    }
  }
  const json second = json::parse(server->Get("/api/board?speed=12&offset=1&limit=1").body);
  ASSERT_EQ(second["entries"].size(), 1u);
  EXPECT_EQ(second["entries"][0]["id"], board["entries"][1]["id"]);
  EXPECT_EQ(second["entries"][0]["rank"], 2);
  const json four = json::parse(server->Get("/api/board?speed=4").body);
  ASSERT_EQ(four["entries"].size(), 1u);
  EXPECT_EQ(four["entries"][0]["id"], ids[3]);
  EXPECT_EQ(json::parse(server->Get("/api/replays/" + ids[3]).body)["rank"], 1);
  EXPECT_EQ(json::parse(server->Get("/api/board?speed=7").body)["entries"].size(), 0u);

  // A counted replay is there to download and watch, as sent.
  const auto download = server->Get("/replays/" + ids[0] + ".ghreplay");
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, Bytes(kGolden / "whole-game.ghreplay"));
  auto page = server->Get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.headers["content-security-policy"].find("default-src 'none'"), std::string::npos);
  EXPECT_NE(page.body.find("<td>Golden</td><td>5</td><td>12</td>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("/web/index.html?replay=/replays/" + ids[0] + ".ghreplay"),
            std::string::npos);
  EXPECT_NE(page.body.find("<td>&lt;i&gt;Ann&amp;Lee&lt;/i&gt;</td>"), std::string::npos);
  EXPECT_EQ(page.body.find("<i>"), std::string::npos) << "no name is markup";
  EXPECT_EQ(server->Get("/healthz").status, 200);
}

TEST_P(ServerApiTest, BadInputsAreRefusedWithTheirReasonAndKeptNowhere) {
  auto server = Start();
  ASSERT_TRUE(server->serving());
  const std::string whole = Bytes(kGolden / "whole-game.ghreplay");
  auto encoded = [](gh::Replay replay, auto change) {
    change(replay);
    return gh::EncodeReplay(replay);
  };
  const gh::Replay golden = Decoded(kGolden / "whole-game.ghreplay");
  struct Case {
    std::string what, method, target, body;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no replay", "POST", "/api/replays", "this is text", 400, "(at byte 0)"},
      {"cut short", "POST", "/api/replays", whole.substr(0, 300), 400, "at byte"},
      {"one byte changed", "POST", "/api/replays",
       [&] {
         std::string bad = whole;
         bad[200] ^= 0x20;
         return bad;
       }(),
       400, "at byte"},
      {"too large", "POST", "/api/replays", std::string((4u << 20) + 1, 'x'), 413, "4 MB"},
      {"a name too long", "POST", "/api/replays?name=ABCDEFGHIJKLMNOPQ", whole, 400, "1 to 16"},
      {"a name unprintable", "POST", "/api/replays?name=%07bell", whole, 400, "1 to 16"},
      {"an unknown ticket", "POST", "/api/replays?ticket=feedface", whole, 400, "no such ticket"},
      {"another picture", "POST", "/api/replays",
       encoded(golden, [](gh::Replay& r) { *r.suppliedFiles[0].digest ^= 1; }), 422,
       "another Sprite00.Pic"},
      {"a sound missing", "POST", "/api/replays",
       encoded(golden, [](gh::Replay& r) { r.suppliedFiles.pop_back(); }), 422, "Sound05.Snd"},
      {"no game speed", "POST", "/api/replays",
       encoded(golden, [](gh::Replay& r) { r.startFiles[0].contents = "0\r\n"; }), 422,
       "none of the game's speeds"},
      {"over 3 hours", "POST", "/api/replays",
       encoded(golden,
               [](gh::Replay& r) {
                 r.inputs.skips.push_back({100, 4ull * 3600 * 1000000});
               }),
       422, "longer than 3 hours"},
      {"nowhere", "GET", "/api/nothing", "", 404, "nothing here"},
      {"an unknown replay", "GET", "/api/replays/" + std::string(64, 'a'), "", 404, "no such"},
      {"a malformed id", "GET", "/api/replays/../../etc", "", 404, "no such"},
      {"a board of no speed", "GET", "/api/board?speed=0", "", 400, "speed"},
      {"a board page too long", "GET", "/api/board?limit=101", "", 400, "limit"},
      {"a negative offset", "GET", "/api/board?offset=-1", "", 400, "offset"},
      {"the wrong method", "GET", "/api/replays", "", 405, "POST"},
      {"a file outside the web build", "GET", "/web/..%2fCMakeCache.txt", "", 404, "no such file"},
  };
  for (const Case& c : cases) {
    const auto reply = gh::test::Http(server->port(), c.method, c.target, c.body);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_NE(reply.body.find(c.says), std::string::npos) << c.what << ": " << reply.body;
  }

  // A replay that plays otherwise than it was recorded: refused with the frame it parted at,
  // its bytes kept nowhere.
  const std::string patched = encoded(golden, [](gh::Replay& r) {
    for (gh::ReplayEvent& event : r.inputs.events) {
      if (event.kind == gh::ReplayEvent::Kind::Key && event.scanCode == 0x4D) {
        event.scanCode = 0x4B; // right becomes left
        break;
      }
    }
  });
  const auto sent = server->Post("/api/replays", patched);
  ASSERT_EQ(sent.status, 202) << sent.body;
  const json verdict = json::parse(server->AwaitVerdict(IdOf(sent)));
  EXPECT_EQ(verdict["state"], "refused");
  EXPECT_EQ(verdict.value("reason", "").rfind("the replay does not verify: frame ", 0), 0u)
      << verdict;
  EXPECT_EQ(server->Get("/replays/" + IdOf(sent) + ".ghreplay").status, 404);
  EXPECT_EQ(json::parse(server->Get("/api/board").body)["entries"].size(), 0u);
  server->Stop();
  auto db = gh::server::Connect(database_);
  const auto rows = db->Query("SELECT bytes FROM replays");
  ASSERT_EQ(rows.size(), 1u) << "only the refused replay's verdict is kept";
  EXPECT_FALSE(rows[0][0]) << "and not its bytes";
}

TEST_P(ServerApiTest, ATicketedRunIsLiveOnlyWhenItStartedAtTheTicketAndTookItsTime) {
  auto server = Start();
  ASSERT_TRUE(server->serving());
  const auto issued = server->Post("/api/tickets");
  ASSERT_EQ(issued.status, 201) << issued.body;
  const std::string ticket = json::parse(issued.body)["ticket"];
  const long long at = NowMs();
  // window-closed plays 2 s of emulated time; its start is only a header, which the re-play
  // does not read, so it is set here to when the ticket was issued (or not).
  const gh::Replay base = Decoded(kGolden / "window-closed.ghreplay");
  auto startingAt = [&](long long utcMs, int offsetMinutes) {
    gh::Replay replay = base;
    replay.recordedAt = gh::test::RecordedAtText(utcMs, offsetMinutes);
    return gh::EncodeReplay(replay);
  };
  const std::string tooSoon = startingAt(at + 1000, 60);
  const auto early = server->Post("/api/replays?ticket=" + ticket, tooSoon);
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  struct Case {
    std::string what, bytes, query;
    bool live;
  };
  const std::vector<Case> cases = {
      {"started at the ticket (UTC+1), sent after its length", startingAt(at, 60),
       "?ticket=" + ticket, true},
      {"started at the ticket (UTC-5), sent after its length", startingAt(at + 2000, -300),
       "?ticket=" + ticket, true},
      {"started two minutes before the ticket", startingAt(at - 120'000, 0), "?ticket=" + ticket,
       false},
      {"started at the ticket, sent without it", startingAt(at + 3000, 0), "", false},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    const auto reply = server->Post("/api/replays" + c.query, c.bytes);
    ASSERT_EQ(reply.status, 202) << c.what << reply.body;
    ids.push_back(IdOf(reply));
  }
  EXPECT_EQ(json::parse(server->AwaitVerdict(IdOf(early)))["live"], false)
      << "sent sooner than it could have been played";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json entry = json::parse(server->AwaitVerdict(ids[i]));
    EXPECT_EQ(entry["state"], "counted") << cases[i].what;
    EXPECT_EQ(entry["live"], cases[i].live) << cases[i].what;
  }
  const json live = json::parse(server->Get("/api/board?live=1").body);
  ASSERT_EQ(live["entries"].size(), 2u) << live.dump();
  for (const json& entry : live["entries"]) {
    EXPECT_TRUE(entry["id"] == ids[0] || entry["id"] == ids[1]);
  }
  EXPECT_EQ(json::parse(server->Get("/api/board").body)["entries"].size(), 5u);
  const auto page = server->Get("/?live=1");
  EXPECT_NE(page.body.find("&#9679; live"), std::string::npos);
}

TEST_P(ServerApiTest, ARemovedReplayLeavesItsBoardAndTheExport) {
  auto server = Start();
  ASSERT_TRUE(server->serving());
  const std::string kept =
      IdOf(server->Post("/api/replays?name=Kept", Bytes(kGolden / "trapped-error.ghreplay")));
  const std::string gone =
      IdOf(server->Post("/api/replays", Bytes(kGolden / "whole-game.ghreplay")));
  EXPECT_EQ(json::parse(server->AwaitVerdict(kept))["state"], "counted");
  EXPECT_EQ(json::parse(server->AwaitVerdict(gone))["state"], "counted");
  const auto removed = gh::test::RunServerCommand(
      {"remove", gone, "--reason", "played with a bot", "--database", database_}, scratch_.path());
  EXPECT_EQ(removed.status, 0) << removed.errors;
  const json entry = json::parse(server->Get("/api/replays/" + gone).body);
  EXPECT_EQ(entry["state"], "removed");
  EXPECT_EQ(entry["reason"], "played with a bot");
  EXPECT_EQ(server->Get("/replays/" + gone + ".ghreplay").status, 404);
  const json board = json::parse(server->Get("/api/board").body);
  ASSERT_EQ(board["entries"].size(), 1u);
  EXPECT_EQ(board["entries"][0]["id"], kept);
  EXPECT_EQ(board["entries"][0]["rank"], 1) << "the one below moves up";

  const auto again = gh::test::RunServerCommand(
      {"remove", gone, "--reason", "twice", "--database", database_}, scratch_.path());
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.errors.find("no counted replay"), std::string::npos);
  const auto exported =
      gh::test::RunServerCommand({"export", "--database", database_}, scratch_.path());
  ASSERT_EQ(exported.status, 0) << exported.errors;
  const json all = json::parse(exported.output);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["id"], kept);
  EXPECT_EQ(all[0]["name"], "Kept");
}

// A database of a newer schema is left as it is, with the reason.
TEST_P(ServerApiTest, AnOlderServerRefusesANewerSchema) {
  {
    auto server = Start();
    ASSERT_TRUE(server->serving());
  }
  gh::server::Connect(database_)->Query("UPDATE schema_version SET version = 99");
  ServerProcess refused({"--database", database_}, scratch_.path() / "refused.log");
  EXPECT_FALSE(refused.serving());
  EXPECT_NE(refused.Log().find("schema version 99, newer than this server's 1"), std::string::npos)
      << refused.Log();
}

INSTANTIATE_TEST_SUITE_P(Databases, ServerApiTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Many submissions from one address: the ones past the limit wait, told how long.
TEST(ServerLimitsTest, SubmissionsPastTheRateAreToldWhenToComeBack) {
  gh::ScratchDirectory scratch(fs::temp_directory_path(), gh::ScratchDirectory::Enter::No);
  ServerProcess server({"--database", (scratch.path() / "s.sqlite").string(), "--workers", "0",
                        "--rate", "3", "--burst", "3"},
                       scratch.path() / "server.log");
  ASSERT_TRUE(server.serving()) << server.Log();
  const std::string bytes = Bytes(kGolden / "trapped-error.ghreplay");
  std::vector<int> statuses;
  gh::test::HttpReply last;
  for (int i = 0; i < 5; ++i) {
    last = server.Post("/api/replays", bytes);
    statuses.push_back(last.status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{202, 200, 200, 429, 429}));
  EXPECT_GE(std::stoi(last.headers["retry-after"]), 1);
  // One line a request: its method, path, status and time, and no address.
  const std::string log = server.Log();
  EXPECT_NE(log.find("POST /api/replays 429 "), std::string::npos) << log;
  EXPECT_EQ(log.find("127.0.0.1 "), std::string::npos) << log;
}

// A client that sends half a request and then nothing is cut after the timeout, and holds up
// nobody meanwhile.
TEST(ServerLimitsTest, ASilentClientIsCutAfterTheTimeout) {
  gh::ScratchDirectory scratch(fs::temp_directory_path(), gh::ScratchDirectory::Enter::No);
  ServerProcess server({"--database", (scratch.path() / "s.sqlite").string(), "--workers", "0",
                        "--timeout", "1", "--http-threads", "1"},
                       scratch.path() / "server.log");
  ASSERT_TRUE(server.serving()) << server.Log();
  // Declares a body it never sends, then waits (5 s at most) for the server to hang up.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(server.port());
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  const std::string half =
      "POST /api/replays HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\nGHREP";
  ASSERT_EQ(send(fd, half.data(), half.size(), 0), static_cast<ssize_t>(half.size()));
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.Get("/healthz").status, 200) << "served beside the silent client";
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[256];
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  close(fd);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 4.0) << "cut by the server, not by the client's own 5 s";
}

} // namespace

namespace {

// --help names every option, the manual page does too, and a wrong command line is refused
// with status 2 and a pointer to --help.
TEST(ServerCommandLineTest, TheHelpAndTheManualPageNameEveryOption) {
  gh::ScratchDirectory scratch(fs::temp_directory_path(), gh::ScratchDirectory::Enter::No);
  const auto help = gh::test::RunServerCommand({"--help"}, scratch.path());
  EXPECT_EQ(help.status, 0);
  std::string manual = Bytes(fs::path(GH_SOURCE_DIR) / "packaging/glimmerhunter-server.1");
  for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) {
    manual.replace(at, 2, "-");
  }
  const std::regex option("--[a-z][a-z-]+");
  int options = 0;
  for (auto it = std::sregex_iterator(help.output.begin(), help.output.end(), option);
       it != std::sregex_iterator(); ++it, ++options) {
    EXPECT_NE(manual.find(it->str()), std::string::npos) << it->str() << " is not in the manual";
  }
  EXPECT_GE(options, 12) << help.output;
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--no-such-option"},
                                                {"--workers", "many"},
                                                {"--listen", "localhost"},
                                                {"remove"},
                                                {"remove", "abc"},
                                                {"dance"}}) {
    const auto refused = gh::test::RunServerCommand(wrong, scratch.path());
    EXPECT_EQ(refused.status, 2) << wrong[0];
    EXPECT_NE(refused.errors.find("; try --help"), std::string::npos) << refused.errors;
  }
}

} // namespace
