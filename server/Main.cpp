// glimmerhunter-server: the scoreboard that re-plays every replay it is sent, its workers, and
// its moderation and export commands.
// SPDX-License-Identifier: MIT
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/Database.h"
#include "server/HttpServer.h"
#include "server/ReplayVerifier.h"
#include "server/Rules.h"
#include "server/Service.h"
#include "server/Store.h"
#include "server/Worker.h"

#ifndef GH_VERSION
// Used when the build defines no version; --version prints it.
#define GH_VERSION "unknown"
#endif
#ifndef GH_SERVER_GAME_DIR
// The build may set this default folder; --game overrides it.
#define GH_SERVER_GAME_DIR ""
#endif
#ifndef GH_SERVER_WEB_DIR
#define GH_SERVER_WEB_DIR ""
#endif

namespace {

namespace fs = std::filesystem;
using namespace gh::server;

// The defaults in this text are written by hand and must be kept equal to the initial values in
// Options, and the commands to those Parse accepts.
const char* kUsage =
    "Usage: glimmerhunter-server [OPTION]...             serve the scoreboard and verify\n"
    "       glimmerhunter-server worker [OPTION]...      only verify, beside a server\n"
    "       glimmerhunter-server remove ID --reason TEXT take a replay off its board\n"
    "       glimmerhunter-server export [OPTION]...      every counted replay as JSON\n"
    "\n"
    "A scoreboard for Glimmerhunter that re-plays every replay it is sent: the score, the name\n"
    "and the speed on its boards are what the re-played run came to.\n"
    "\n"
    "  --listen ADDRESS:PORT   where to serve HTTP (default 127.0.0.1:8080)\n"
    "  --database WHERE        a SQLite file (default glimmerhunter-scores.sqlite here) or\n"
    "                          postgresql://... for a PostgreSQL server\n"
    "  --workers N             verifying threads (default: one per core; 0 for none)\n"
    "  --web DIR               the web build served under /web/ (Watch links play there)\n"
    "  --game DIR              the game's supplied files, whose digests a replay must have\n"
    "  --http-threads N        threads serving connections (default 4)\n"
    "  --max-connections N     connections at once (default 1024)\n"
    "  --timeout SECONDS       a connection silent this long is closed (default 10)\n"
    "  --rate N                submissions a minute from one address (default 30)\n"
    "  --burst N               submissions one address may make at once (default 10)\n"
    "  --lease SECONDS         how long a worker holds a job unrenewed (default 60)\n"
    "  --reason TEXT           why a replay is removed (remove)\n"
    "  --quiet                 no line per request\n"
    "  --help, --version\n";

// What the command line came to. Parse overwrites the defaults below, and each command reads the
// fields it needs.
struct Options {
  // Stands when the first argument is an option or there is none.
  std::string command = "serve";
  std::string removeId;
  std::string listen = "127.0.0.1:8080";
  std::string database = "glimmerhunter-scores.sqlite";
  // hardware_concurrency may return 0 when the number of cores is unknown; the maximum keeps one
  // worker then.
  int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  fs::path web = GH_SERVER_WEB_DIR;
  fs::path game = GH_SERVER_GAME_DIR;
  // Serve copies this and the next two into HttpOptions, so the defaults there do not apply to
  // this program.
  unsigned httpThreads = 4;
  unsigned maxConnections = 1024;
  unsigned timeout = 10;
  // Submissions a minute; the burst below is a count, and the lease is in seconds until Serve
  // turns it into milliseconds.
  double rate = 30;
  double burst = 10;
  double lease = 60;
  std::string reason;
  bool quiet = false;
};

// Exit status 2 means a command line that cannot be used; failures while running end with 1.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "glimmerhunter-server: %s; try --help\n", why.c_str());
  return 2;
}

// Accepts a number only if it fills the whole text: "4x" stops at the x and is refused, and so is
// empty text. NaN fails both comparisons, and infinity is above the highest value. The value is
// written even when the result is false. Fractions pass, so the callers that cast to an integer
// cut them off: "2.9" workers become 2.
bool Number(const char* text, double lowest, double highest, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return *text && *end == '\0' && value >= lowest && value <= highest;
}

// Parses the command line into options; returns -1 to go on, else the exit status.
int Parse(int argc, char** argv, Options& options) {
  // Starting at 256 keeps these values clear of the characters getopt_long returns itself, such as
  // '?' for an option it does not accept.
  enum {
    kListen = 256,
    kDatabase,
    kWorkers,
    kWeb,
    kGame,
    kHttpThreads,
    kConnections,
    kTimeout,
    kRate,
    kBurst,
    kLease,
    kReason,
    kQuiet,
    kHelp,
    kVersion
  };
  static const option kOptions[] = {{"listen", required_argument, nullptr, kListen},
                                    {"database", required_argument, nullptr, kDatabase},
                                    {"workers", required_argument, nullptr, kWorkers},
                                    {"web", required_argument, nullptr, kWeb},
                                    {"game", required_argument, nullptr, kGame},
                                    {"http-threads", required_argument, nullptr, kHttpThreads},
                                    {"max-connections", required_argument, nullptr, kConnections},
                                    {"timeout", required_argument, nullptr, kTimeout},
                                    {"rate", required_argument, nullptr, kRate},
                                    {"burst", required_argument, nullptr, kBurst},
                                    {"lease", required_argument, nullptr, kLease},
                                    {"reason", required_argument, nullptr, kReason},
                                    {"quiet", no_argument, nullptr, kQuiet},
                                    {"help", no_argument, nullptr, kHelp},
                                    {"version", no_argument, nullptr, kVersion},
                                    {nullptr, 0, nullptr, 0}};
  // The index of the first argument left for getopt_long: 1 without a command, 2 after a command,
  // 3 after "remove ID".
  int first = 1;
  if (argc > 1 && argv[1][0] != '-') {
    options.command = argv[1];
    if (options.command != "worker" && options.command != "remove" && options.command != "export" &&
        options.command != "serve") {
      return Refuse("no command '" + options.command + "'");
    }
    first = 2;
    if (options.command == "remove") {
      // An argument beginning with a dash is taken for an option, so "remove --reason TEXT" is
      // refused for its missing ID instead of using "--reason" as one.
      if (argc < 3 || argv[2][0] == '-') {
        return Refuse("remove needs the replay's ID");
      }
      options.removeId = argv[2];
      first = 3;
    }
  }
  // getopt_long starts at optind, so the command and the ID taken above are skipped. Clearing
  // opterr silences its own messages; the default case below reports instead.
  optind = first;
  opterr = 0;
  double value = 0;
  // Options are handled in the order given, and a repeated one overwrites the earlier value. The
  // value variable is shared by the numeric cases, each of which copies it only after its range
  // check.
  for (int choice; (choice = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
    switch (choice) {
    case kListen: options.listen = optarg; break;
    case kDatabase: options.database = optarg; break;
    case kWorkers:
      if (!Number(optarg, 0, 1024, value))
        return Refuse("--workers takes 0 to 1024");
      options.workers = static_cast<int>(value);
      break;
    case kWeb: options.web = optarg; break;
    case kGame: options.game = optarg; break;
    case kHttpThreads:
      if (!Number(optarg, 1, 256, value))
        return Refuse("--http-threads takes 1 to 256");
      options.httpThreads = static_cast<unsigned>(value);
      break;
    case kConnections:
      if (!Number(optarg, 1, 100000, value))
        return Refuse("--max-connections takes 1 to 100000");
      options.maxConnections = static_cast<unsigned>(value);
      break;
    case kTimeout:
      if (!Number(optarg, 1, 3600, value))
        return Refuse("--timeout takes 1 to 3600 seconds");
      options.timeout = static_cast<unsigned>(value);
      break;
    case kRate:
      // The lower bound keeps zero out, so the rate handed to the service is positive.
      if (!Number(optarg, 0.001, 1e6, value))
        return Refuse("--rate takes a positive number");
      options.rate = value;
      break;
    case kBurst:
      if (!Number(optarg, 1, 1e6, value))
        return Refuse("--burst takes a number from 1 on");
      options.burst = value;
      break;
    case kLease:
      if (!Number(optarg, 0.3, 86400, value))
        return Refuse("--lease takes 0.3 to 86400 seconds");
      options.lease = value;
      break;
    case kReason: options.reason = optarg; break;
    case kQuiet: options.quiet = true; break;
    // Help and version end the parsing at once with status 0, so whatever follows them is not
    // checked.
    case kHelp: std::fputs(kUsage, stdout); return 0;
    case kVersion: std::printf("glimmerhunter-server %s\n", GH_VERSION); return 0;
    default: return Refuse("unknown option '" + std::string(argv[optind - 1]) + "'");
    }
  }
  // Whatever is left after the options is a stray word, such as a second ID after remove.
  if (optind < argc) {
    return Refuse("unexpected '" + std::string(argv[optind]) + "'");
  }
  // Checked after the loop, since --reason may stand anywhere among the options. An empty reason
  // counts as none.
  if (options.command == "remove" && options.reason.empty()) {
    return Refuse("remove needs --reason TEXT");
  }
  return -1;
}

// Blocks until SIGINT or SIGTERM arrives. sigwait needs both to be blocked in every thread, or
// their default action could end the process first; Serve blocks them before it starts a thread.
void WaitForStop() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  int received = 0;
  sigwait(&signals, &received);
}

// Works directly on the database, so it needs no running server. The schema is brought up to date
// first because this may be the first command to open the database. The status is 1 when the store
// finds no such replay to remove; a DatabaseError goes up to main.
int Remove(const Options& options) {
  auto db = Connect(options.database);
  MigrateSchema(*db);
  if (!Store(*db).Remove(options.removeId, options.reason)) {
    std::fprintf(stderr, "glimmerhunter-server: no counted replay %s\n", options.removeId.c_str());
    return 1;
  }
  std::printf("removed %s: %s\n", options.removeId.c_str(), options.reason.c_str());
  return 0;
}

// Builds the whole array before printing, so a database that fails while being read leaves
// standard output empty instead of holding half a document.
int Export(const Options& options) {
  auto db = Connect(options.database);
  MigrateSchema(*db);
  nlohmann::json entries = nlohmann::json::array();
  int speed = -1;
  std::int64_t rank = 0;
  for (const Entry& entry : Store(*db).Counted()) {
    // Ranks are counted here and not read from the entry: the count restarts whenever the speed
    // changes. Speeds 2, 2, 3 give ranks 1, 2, 1. This relies on Counted() returning the entries
    // of one speed together and best first; another order there would give wrong ranks.
    rank = entry.speed == speed ? rank + 1 : 1;
    speed = entry.speed;
    entries.push_back({{"id", entry.id},
                       {"rank", rank},
                       {"score", entry.score},
                       {"name", entry.name},
                       {"speed", entry.speed},
                       {"live", entry.live},
                       {"recorded_at", entry.recordedAt},
                       {"emulated_seconds", entry.emulatedSeconds},
                       {"counted_ms", entry.countedMs}});
  }
  std::cout << entries.dump(2) << "\n";
  return 0;
}

// The scratch folders of servers that were killed, which no one else removes.
void RemoveScratchOfTheDead(const fs::path& temporary) {
  // With the error code, a folder that cannot be opened gives an empty iteration instead of an
  // exception, so this cleanup does not keep the server from starting.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(temporary, error)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kPrefix = "glimmerhunter-server-";
    // Only the prefix followed by digits alone matches, the form Serve gives its scratch folder.
    // The size check matters for the bare prefix: the digit search would find nothing wrong there,
    // and stol would have no number to read.
    if (name.starts_with(kPrefix) && name.size() > kPrefix.size() &&
        name.find_first_not_of("0123456789", kPrefix.size()) == std::string::npos) {
      const pid_t owner = static_cast<pid_t>(std::stol(name.substr(kPrefix.size())));
      // Signal 0 delivers nothing and just tests whether the process exists. Only ESRCH proves it
      // gone; EPERM means it is alive under another user, so its folder is kept. If the number has
      // since gone to another process, the folder stays as well.
      if (kill(owner, 0) != 0 && errno == ESRCH) {
        fs::remove_all(entry.path(), error);
      }
    }
  }
}

// Runs both "serve" and "worker": the checks, the schema, the scratch folder and the workers are
// common to them, and only "serve" adds the service and its HTTP server. It returns after a stop
// signal, or earlier with a status other than 0 when something needed is missing.
int Serve(const Options& options) {
  // Stopped by SIGINT or SIGTERM, taken by sigwait only; every thread starts with them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so this must come before the workers
  // and the HTTP daemon are made.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the other side has closed would otherwise end the process; ignored,
  // the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  HttpOptions http;
  // A worker does not listen, so its --listen is not examined.
  if (options.command == "serve" && !ParseListen(options.listen, http.address, http.port)) {
    return Refuse("--listen takes ADDRESS:PORT, not '" + options.listen + "'");
  }
  // Computed once at the start and given to both the workers and the service, so a change to the
  // game's files takes a restart to be noticed. A missing file stops the program before it touches
  // the database.
  const std::vector<SuppliedFile> game = DigestGameFiles(options.game);
  for (const SuppliedFile& file : game) {
    if (!file.digest) {
      std::fprintf(stderr, "glimmerhunter-server: the game's %s is not in %s (see --game)\n",
                   file.name.c_str(), options.game.string().c_str());
      return 1;
    }
  }
  // The schema first: a newer one stops the server here, with its reason.
  for (int attempt = 0;; ++attempt) {
    // This connection serves the schema alone and is closed at the end of the block; the pool
    // makes its own later.
    try {
      auto db = Connect(options.database);
      MigrateSchema(*db);
      break;
    } catch (const DatabaseError& error) {
      // The word "newer" in the message tells a schema this program cannot use from a database
      // that is not up yet, so the wording of that error must keep it. Other failures are tried
      // again a second later: attempts 0 to 30 make 31 tries with 30 pauses before giving up.
      if (std::string(error.what()).find("newer") != std::string::npos || attempt == 30) {
        std::fprintf(stderr, "glimmerhunter-server: %s\n", error.what());
        return 1;
      }
      std::fprintf(stderr, "glimmerhunter-server: %s (trying again)\n", error.what());
      sleep(1);
    }
  }
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  RemoveScratchOfTheDead(temporary);
  // The process ID keeps servers on one machine apart, and it is what RemoveScratchOfTheDead reads
  // back from the name. Changing the form here means changing it there.
  const fs::path scratch = temporary / ("glimmerhunter-server-" + std::to_string(getpid()));
  fs::create_directories(scratch, error);
  // From here on the order of declaration matters, because destruction runs backwards: the workers
  // hold references to the pool and the verifier, and the service to the workers, so each must be
  // declared after what it uses.
  ConnectionPool pool(options.database);
  LibraryVerifier verifier(options.game, scratch);
  // One counter shared by the workers and the service through its address, so it must outlive
  // both.
  std::atomic<std::uint64_t> boardGeneration{0};
  // The lease goes over in milliseconds: the default of 60 seconds becomes 60000.
  Workers workers(
      pool, verifier, game,
      {options.workers, static_cast<std::int64_t>(options.lease * 1000), &boardGeneration});
  // Both stay null for the "worker" command.
  std::unique_ptr<Service> service;
  std::unique_ptr<HttpServer> server;
  if (options.command == "serve") {
    ServiceOptions serviceOptions;
    serviceOptions.webFolder = options.web;
    serviceOptions.boardGeneration = &boardGeneration;
    serviceOptions.submissionsPerMinute = options.rate;
    serviceOptions.submissionBurst = options.burst;
    // The callback lets the service notify the workers in this process directly.
    service =
        std::make_unique<Service>(pool, game, serviceOptions, [&workers] { workers.Notify(); });
    http.threads = options.httpThreads;
    http.connectionLimit = options.maxConnections;
    http.timeoutSeconds = options.timeout;
    http.log = !options.quiet;
    // The handler captures the service pointer by reference and is called on the daemon's threads,
    // so the service must exist before Start and stay until the server is gone.
    server = std::make_unique<HttpServer>(
        http, [&service](const Request& request) { return service->Handle(request); });
    std::string failure;
    if (!server->Start(failure)) {
      std::fprintf(stderr, "glimmerhunter-server: %s\n", failure.c_str());
      workers.Stop();
      return 1;
    }
    // An IPv6 address gets brackets so that its colons are not confused with the port's: "::1" is
    // shown as "[::1]". The bracketed text is a temporary that lives until the whole call is done,
    // so its c_str() stays valid. A PostgreSQL database is named by kind alone, which keeps a
    // password in its URL out of this line.
    std::fprintf(stderr, "glimmerhunter-server: serving http://%s:%u/ with %d workers on %s\n",
                 http.address.find(':') == std::string::npos ? http.address.c_str()
                                                             : ("[" + http.address + "]").c_str(),
                 server->port(), options.workers,
                 IsPostgresql(options.database) ? "PostgreSQL" : options.database.c_str());
  } else {
    std::fprintf(stderr, "glimmerhunter-server: %d workers on %s\n", options.workers,
                 IsPostgresql(options.database) ? "PostgreSQL" : options.database.c_str());
  }
  WaitForStop();
  // The server goes first: once its threads have ended, no request can reach the service or notify
  // the workers. The scratch folder is removed last, because verifications play in it. For
  // "worker" the reset does nothing.
  server.reset();
  workers.Stop();
  fs::remove_all(scratch, error);
  return 0;
}

} // namespace

// Parse returns -1 to go on, so any status from 0 up ends the program here, 0 after --help
// included. A DatabaseError from a command becomes one line on standard error and status 1.
int main(int argc, char** argv) {
  Options options;
  if (const int status = Parse(argc, argv, options); status >= 0) {
    return status;
  }
  try {
    if (options.command == "remove") {
      return Remove(options);
    }
    if (options.command == "export") {
      return Export(options);
    }
    return Serve(options);
  } catch (const DatabaseError& error) {
    std::fprintf(stderr, "glimmerhunter-server: %s\n", error.what());
    return 1;
  }
}
