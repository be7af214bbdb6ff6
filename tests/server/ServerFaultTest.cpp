// The server and its workers when something fails under them: a worker killed mid-verification,
// the server killed in a burst of submissions, a full disk under SQLite, PostgreSQL stopped and
// started again.
// SPDX-License-Identifier: MIT
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ServerProcess.h"
#include "replay/Replay.h"
#include "replay/ReplayFile.h"
#include "server/Database.h"
#include "server/Store.h"
#include "support/ScratchDirectory.h"
#include "support/ScratchMount.h"

namespace {

namespace fs = std::filesystem;
using gh::test::ServerProcess;
using nlohmann::json;

const fs::path kGolden = fs::path(GH_SOURCE_DIR) / "tests/data/replays";

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The golden replay under another start time: other bytes, the same run.
std::string Variant(int number, const char* golden = "trapped-error.ghreplay") {
  gh::Replay replay = *gh::DecodeReplay(Bytes(kGolden / golden)).replay;
  replay.recordedAt = gh::test::RecordedAtText(1'700'000'000'000LL + number * 1000LL, 0);
  return gh::EncodeReplay(replay);
}

std::string IdOf(const gh::test::HttpReply& reply) {
  return reply.status == 202 ? json::parse(reply.body).value("id", "") : "";
}

// The store's jobs on either database: each taken by one holder at a time, the lease handed on
// only when it runs out, and only the holder's outcome kept.
class StoreJobsTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      where_ = (scratch_.path() / "jobs.sqlite").string();
    } else {
      std::string reason;
      gh::test::Postgresql* postgresql = gh::test::SharedPostgresql(reason);
      if (!postgresql) {
        GTEST_SKIP() << "no PostgreSQL server for this test: " << reason;
      }
      static int databases = 0;
      where_ = postgresql->Database("jobs_" + std::to_string(getpid()) + "_" +
                                    std::to_string(++databases));
    }
    db_ = gh::server::Connect(where_);
    gh::server::MigrateSchema(*db_);
  }

  gh::ScratchDirectory scratch_{fs::temp_directory_path(), gh::ScratchDirectory::Enter::No};
  std::string where_;
  std::unique_ptr<gh::server::Connection> db_;
};

TEST_P(StoreJobsTest, AJobMovesOnOnlyWhenItsLeaseRunsOutAndIsFinishedOnce) {
  gh::server::Store store(*db_);
  ASSERT_TRUE(store.Submit("job", "bytes", 1000, std::nullopt, std::nullopt));
  EXPECT_FALSE(store.Submit("job", "bytes", 1001, std::string("x"), std::nullopt)) << "a duplicate";
  const auto first = store.TakeJob("a", 2000, 100);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, "bytes");
  EXPECT_FALSE(store.TakeJob("b", 2050, 100)) << "held by a";
  EXPECT_TRUE(store.Renew("job", "a", 2200));
  EXPECT_FALSE(store.TakeJob("b", 2150, 100)) << "renewed by a";
  const auto second = store.TakeJob("b", 2300, 100);
  ASSERT_TRUE(second) << "a's lease ran out";
  gh::server::Outcome counted;
  counted.counted = true;
  counted.score = 7;
  counted.speed = 12;
  EXPECT_FALSE(store.Finish("job", "a", counted, 2310)) << "a no longer holds it";
  EXPECT_FALSE(store.Renew("job", "a", 9000));
  EXPECT_TRUE(store.Finish("job", "b", counted, 2320));
  EXPECT_FALSE(store.Finish("job", "b", counted, 2330)) << "finished once";
  EXPECT_FALSE(store.TakeJob("c", 99'000, 100)) << "nothing left";
  const auto entry = store.Find("job");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->state, gh::server::EntryState::Counted);
  EXPECT_EQ(entry->countedMs, 2320);
}

TEST_P(StoreJobsTest, WorkersTakingAtOnceTakeEachJobOnce) {
  constexpr int kJobs = 40;
  {
    gh::server::Store store(*db_);
    for (int i = 0; i < kJobs; ++i) {
      store.Submit("job" + std::to_string(i), "b", i, std::nullopt, std::nullopt);
    }
  }
  std::mutex mutex;
  std::multiset<std::string> taken;
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&, w] {
      auto db = gh::server::Connect(where_);
      gh::server::Store store(*db);
      while (auto job = store.TakeJob("w" + std::to_string(w), 5000, 60'000)) {
        std::lock_guard lock(mutex);
        taken.insert(job->id);
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(std::set<std::string>(taken.begin(), taken.end()).size(),
            static_cast<std::size_t>(kJobs));
}

INSTANTIATE_TEST_SUITE_P(Databases, StoreJobsTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// A worker process killed while it verifies: its job is another's after the lease, done once.
TEST(ServerFaultTest, AJobOfAWorkerKilledMidVerificationIsDoneByAnother) {
  std::string reason;
  gh::test::Postgresql* postgresql = gh::test::SharedPostgresql(reason);
  if (!postgresql) {
    GTEST_SKIP() << "no PostgreSQL server for this test: " << reason;
  }
  gh::ScratchDirectory scratch(fs::temp_directory_path(), gh::ScratchDirectory::Enter::No);
  const std::string database = postgresql->Database("killed_" + std::to_string(getpid()));
  ServerProcess server({"--database", database, "--workers", "0", "--burst", "100"},
                       scratch.path() / "server.log");
  ASSERT_TRUE(server.serving()) << server.Log();
  // Whole games, each 25 s of emulated time: a worker spends nearly all its time verifying.
  std::vector<std::string> ids;
  for (int i = 0; i < 24; ++i) {
    ids.push_back(IdOf(server.Post("/api/replays", Variant(i, "whole-game.ghreplay"))));
    ASSERT_FALSE(ids.back().empty());
  }
  auto db = gh::server::Connect(database);
  auto count = [&](const char* state) {
    return std::stoi(*db->Query("SELECT COUNT(*) FROM replays WHERE state = $1", {state})[0][0]);
  };
  // Killed once it has done a job; when the kill fell between two jobs, another is killed.
  std::optional<std::string> stranded;
  for (int attempt = 0; attempt < 5 && !stranded; ++attempt) {
    const int before = count("counted");
    ServerProcess doomed({"worker", "--database", database, "--workers", "1", "--lease", "1"},
                         scratch.path() / "doomed.log");
    ASSERT_TRUE(doomed.serving()) << doomed.Log();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count("counted") == before) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << doomed.Log();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    doomed.Kill();
    const auto rows = db->Query("SELECT id FROM replays WHERE state = 'verifying'");
    if (!rows.empty()) {
      stranded = rows[0][0];
    }
  }
  ASSERT_TRUE(stranded) << "no kill fell in the middle of a verification";
  ServerProcess other({"worker", "--database", database, "--workers", "2", "--lease", "1"},
                      scratch.path() / "other.log");
  ASSERT_TRUE(other.serving()) << other.Log();
  for (const std::string& id : ids) {
    const json verdict = json::parse(server.AwaitVerdict(id, 60));
    EXPECT_EQ(verdict["state"], "counted") << id << verdict;
    EXPECT_EQ(verdict["name"], "Golden");
  }
  EXPECT_EQ(count("counted"), 24);
  EXPECT_EQ(json::parse(server.Get("/api/board?limit=100").body)["entries"].size(), 24u)
      << "each job on the board once";
}

// Killed in the middle of a burst: after a restart each submission it accepted is there whole,
// and is verified.
TEST(ServerFaultTest, EveryAcceptedSubmissionSurvivesTheServerKilledInABurst) {
  gh::ScratchDirectory scratch(fs::temp_directory_path(), gh::ScratchDirectory::Enter::No);
  const std::string database = (scratch.path() / "burst.sqlite").string();
  auto server = std::make_unique<ServerProcess>(
      std::vector<std::string>{"--database", database, "--workers", "0", "--rate", "100000",
                               "--burst", "100000", "--quiet"},
      scratch.path() / "server.log");
  ASSERT_TRUE(server->serving()) << server->Log();
  std::mutex mutex;
  std::map<std::string, std::string> accepted; // id -> bytes
  std::atomic<int> next{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&] {
      for (int i; (i = next++) < 400;) {
        const std::string bytes = Variant(i);
        const auto reply = gh::test::Http(server->port(), "POST", "/api/replays", bytes, 5.0);
        if (reply.status == 202) {
          std::lock_guard lock(mutex);
          accepted[IdOf(reply)] = bytes;
        }
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::lock_guard lock(mutex);
    if (accepted.size() >= 60) {
      break;
    }
  }
  server->Kill();
  for (std::thread& client : clients) {
    client.join();
  }
  ASSERT_GE(accepted.size(), 60u);
  ASSERT_LT(next.load(), 420) << "every client ended";
  ServerProcess again({"--database", database, "--workers", "4", "--rate", "100000", "--quiet"},
                      scratch.path() / "again.log");
  ASSERT_TRUE(again.serving()) << again.Log();
  for (const auto& [id, bytes] : accepted) {
    EXPECT_EQ(json::parse(again.AwaitVerdict(id, 60))["state"], "counted") << id;
    EXPECT_EQ(again.Get("/replays/" + id + ".ghreplay").body, bytes) << id;
  }
}

// SQLite on a full file system: 503 while it is full, the file whole, and service again once
// there is room.
TEST(ServerFaultTest, AFullDiskUnderSqliteIsA503AndTheFileStaysWhole) {
  gh::ScratchDirectory scratch(fs::temp_directory_path(), gh::ScratchDirectory::Enter::No);
  const fs::path disk = scratch.path() / "disk";
  gh::test::ScratchMount mount(disk, "size=320k");
  if (!mount.available()) {
    GTEST_SKIP() << mount.reason();
  }
  const std::string database = (disk / "full.sqlite").string();
  auto server = std::make_unique<ServerProcess>(
      std::vector<std::string>{"--database", database, "--workers", "0", "--rate", "100000",
                               "--burst", "100000", "--quiet"},
      scratch.path() / "server.log");
  ASSERT_TRUE(server->serving()) << server->Log();
  int counted = 0;
  gh::test::HttpReply full;
  for (int i = 0; i < 3000; ++i) {
    full = server->Post("/api/replays", Variant(i));
    if (full.status != 202) {
      break;
    }
    ++counted;
  }
  ASSERT_EQ(full.status, 503) << full.body;
  EXPECT_NE(full.body.find("the database is unavailable"), std::string::npos) << full.body;
  EXPECT_EQ(full.headers["retry-after"], "5");
  EXPECT_GT(counted, 10);
  EXPECT_EQ(server->Get("/api/board").status, 200) << "reading goes on";
  // Room again: the same server takes submissions again.
  ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT, "size=4m"), 0);
  EXPECT_EQ(server->Post("/api/replays", Variant(5000)).status, 202);
  EXPECT_EQ(server->Stop(), 0);
  auto db = gh::server::Connect(database);
  EXPECT_EQ(db->Query("PRAGMA integrity_check")[0][0], "ok");
  EXPECT_EQ(db->Query("SELECT COUNT(*) FROM replays")[0][0], std::to_string(counted + 1));
}

// PostgreSQL stopped under the server: 503 meanwhile, then served again without a restart.
TEST(ServerFaultTest, PostgresqlStoppedAndStartedUnderTheServer) {
  std::string reason;
  gh::test::Postgresql* postgresql = gh::test::SharedPostgresql(reason);
  if (!postgresql) {
    GTEST_SKIP() << "no PostgreSQL server for this test: " << reason;
  }
  gh::ScratchDirectory scratch(fs::temp_directory_path(), gh::ScratchDirectory::Enter::No);
  const std::string database = postgresql->Database("restarted_" + std::to_string(getpid()));
  ServerProcess server({"--database", database, "--workers", "2"}, scratch.path() / "server.log");
  ASSERT_TRUE(server.serving()) << server.Log();
  const std::string before =
      IdOf(server.Post("/api/replays", Bytes(kGolden / "whole-game.ghreplay")));
  EXPECT_EQ(json::parse(server.AwaitVerdict(before))["state"], "counted");

  ASSERT_TRUE(postgresql->Stop());
  for (const std::string& target :
       std::vector<std::string>{std::string("/api/board"), std::string("/healthz"),
                                "/api/replays/" + before, std::string("/")}) {
    const auto reply = server.Get(target);
    EXPECT_EQ(reply.status, 503) << target << reply.body;
  }
  EXPECT_EQ(server.Post("/api/replays", Bytes(kGolden / "trapped-error.ghreplay")).status, 503);
  ASSERT_TRUE(postgresql->Start());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (status != 200 && std::chrono::steady_clock::now() < deadline) {
    status = server.Get("/api/board").status;
  }
  EXPECT_EQ(status, 200);
  const std::string after =
      IdOf(server.Post("/api/replays?name=Again", Bytes(kGolden / "trapped-error.ghreplay")));
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(json::parse(server.AwaitVerdict(after))["state"], "counted")
      << "the workers are back too";
  EXPECT_EQ(json::parse(server.Get("/api/board").body)["entries"].size(), 2u);
}

} // namespace
