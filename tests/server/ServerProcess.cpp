// Starting and talking to the real server, and the PostgreSQL server beside it.
// SPDX-License-Identifier: MIT
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <thread>

#include "server/Database.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Child processes are started by one fork-and-exec helper and reaped either by a polling wait with
// a deadline or by the owning object. The game server is watched through its log: the constructor
// reads the file until it shows a port, and HTTP requests then go to that port. PostgreSQL is
// driven through its own command-line tools, run as another user, and each step that fails leaves
// a reason instead of throwing one. A pid is dropped once its child is reaped, so later calls
// cannot signal it.
constexpr const char* kPostgresqlBin = "/usr/lib/postgresql/15/bin";

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the child's pid at once; the caller must reap it. The argv pointers borrow from
// arguments, which stays valid in the child because fork copies the memory. An empty temporary
// leaves TMPDIR as inherited.
pid_t Spawn(const std::vector<std::string>& arguments, const fs::path& out, const fs::path& err,
            const fs::path& temporary = {}) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Appended, not truncated, so text already in the file stays; RunServerCommand removes its
    // file first for that reason.
    const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(input, 0);
    dup2(output, 1);
    dup2(errors, 2);
    if (!temporary.empty()) {
      setenv("TMPDIR", temporary.c_str(), 1);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers copied from the parent, among
    // them the one that stops the shared PostgreSQL server.
    _exit(127);
  }
  return child;
}

// Polls every 10 ms and leaves the child reaped on both ways out. An exit code comes back as it
// is; a child ended by a signal, or killed here at the deadline, gives -1.
int WaitFor(pid_t child, double seconds) {
  const auto deadline = SteadyClock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (SteadyClock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a command as the user postgres; its status, its output into log.
int AsPostgres(const std::vector<std::string>& command, const fs::path& log) {
  // The "--" ends runuser's own options, so that the command's -D and the like reach the command.
  std::vector<std::string> arguments = {"/usr/sbin/runuser", "-u", "postgres", "--"};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return WaitFor(Spawn(arguments, log, log), 60.0);
}

} // namespace

// Sends the request, reads until the server closes or a receive times out, then splits the text at
// the first blank line. Without a connection or a complete header block the reply keeps status 0.
HttpReply Http(unsigned short port, const std::string& method, const std::string& target,
               const std::string& body, double timeoutSeconds) {
  HttpReply reply;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The limit holds for each single send or receive, not for the whole exchange.
  timeval limit{static_cast<time_t>(timeoutSeconds), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    close(fd);
    return reply;
  }
  std::string request =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // A POST with an empty body still states a length, 0.
  if (method == "POST" || !body.empty()) {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  // A large body waits for the server's go-ahead, as curl's does: a refusal comes first.
  const bool ask = body.size() > 65536;
  if (ask) {
    request += "Expect: 100-continue\r\n";
  }
  request += "\r\n";
  std::string answer;
  // send may take only part of the text, so the loop goes on from what was taken. MSG_NOSIGNAL
  // turns a closed connection into an error instead of a SIGPIPE that would end the test program.
  // A failure just returns, and an answer already sent can still be read.
  auto sendAll = [fd](const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
      const ssize_t wrote = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) {
        return;
      }
      sent += static_cast<std::size_t>(wrote);
    }
  };
  sendAll(request);
  if (ask) {
    char first[512];
    const ssize_t got = recv(fd, first, sizeof first, 0);
    const std::string start = got > 0 ? std::string(first, static_cast<std::size_t>(got)) : "";
    if (start.starts_with("HTTP/1.1 100")) {
      const auto rest = start.find("\r\n\r\n");
      // The final answer may arrive in the same read as the go-ahead; whatever follows the blank
      // line is its beginning and must be kept.
      answer = rest == std::string::npos ? "" : start.substr(rest + 4);
      sendAll(body);
    } else {
      // No go-ahead: these bytes already belong to the final answer, and the body is never sent.
      answer = start;
    }
  } else {
    sendAll(body);
  }
  char buffer[16384];
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  const auto end = answer.find("\r\n\r\n");
  if (end == std::string::npos || answer.compare(0, 5, "HTTP/") != 0) {
    return reply;
  }
  // The code starts at offset 9: "HTTP/1.1 " is nine characters, so "HTTP/1.1 200 OK" gives 200.
  reply.status = std::atoi(answer.c_str() + 9);
  std::size_t at = answer.find("\r\n") + 2;
  // The last header's line break is the one at end, which moves at to end + 2 and stops the loop.
  // A repeated header keeps its last value.
  while (at < end) {
    const auto line_end = answer.find("\r\n", at);
    const std::string line = answer.substr(at, line_end - at);
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    at = line_end + 2;
  }
  reply.body = answer.substr(end + 4);
  return reply;
}

// Returns when the log shows readiness, when the child exits, or after 30 seconds. In the last two
// cases port_ stays 0 and serving() is false; after the timeout the child still runs and is left
// to Stop.
ServerProcess::ServerProcess(std::vector<std::string> arguments, fs::path log)
    : log_(std::move(log)) {
  const bool serves =
      arguments.empty() || arguments[0].starts_with("--") || arguments[0] == "serve";
  arguments.insert(arguments.begin(), GH_SERVER_EXECUTABLE);
  // The build's game files, wherever the program's default looks (an installed one's).
  if (serves || arguments[1] == "worker") {
    arguments.push_back("--game");
    arguments.push_back(GH_GAME_DIR);
  }
  if (serves) {
    // Port 0 lets the system choose a free port; the real one is read from the log below.
    arguments.push_back("--listen");
    arguments.push_back("127.0.0.1:0");
  }
  // Its scratch files in the test's folder, where a killed server's stay behind.
  pid_ = Spawn(arguments, "/dev/null", log_, log_.parent_path());
  // The slash after the digits matters: the log may be read while a line is half written, and
  // 40123 must not be taken as 401.
  const std::regex serving("serving http://127\\.0\\.0\\.1:([0-9]+)/");
  const std::regex working("[0-9]+ workers on ");
  const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
  while (SteadyClock::now() < deadline) {
    const std::string text = ReadAll(log_);
    std::smatch match;
    if (serves && std::regex_search(text, match, serving)) {
      port_ = static_cast<unsigned short>(std::stoi(match[1]));
      return;
    }
    if (!serves && std::regex_search(text, working)) {
      port_ = 1; // a worker serves no HTTP
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped here, so its pid may be given to another process; -1 keeps Kill
      // and Stop away from it.
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ServerProcess::~ServerProcess() {
  Stop();
}

std::string ServerProcess::Log() const {
  return ReadAll(log_);
}

void ServerProcess::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

// Gives the server 20 seconds to end after SIGTERM before WaitFor kills it. A second call, or one
// after Kill, does nothing and returns -1.
int ServerProcess::Stop() {
  if (pid_ <= 0) {
    return -1;
  }
  kill(pid_, SIGTERM);
  const int status = WaitFor(pid_, 20.0);
  pid_ = -1;
  return status;
}

// The deadline is checked between requests, so a slow last request can overrun it. On timeout the
// last body is returned, whatever its state; the match needs the JSON written without spaces.
std::string ServerProcess::AwaitVerdict(const std::string& id, double seconds) const {
  const auto deadline = SteadyClock::now() + std::chrono::duration<double>(seconds);
  std::string last;
  while (SteadyClock::now() < deadline) {
    last = Get("/api/replays/" + id).body;
    if (last.find("\"state\":\"counted\"") != std::string::npos ||
        last.find("\"state\":\"refused\"") != std::string::npos) {
      return last;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return last;
}

CommandEnd RunServerCommand(const std::vector<std::string>& arguments, const fs::path& folder) {
  std::vector<std::string> command = {GH_SERVER_EXECUTABLE};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const fs::path out = folder / "command.out", err = folder / "command.err";
  fs::remove(err);
  CommandEnd end;
  end.status = WaitFor(Spawn(command, out, err), 60.0);
  end.output = ReadAll(out);
  end.errors = ReadAll(err);
  return end;
}

// Each step that fails sets reason_ and returns with running_ false, so the destructor has nothing
// to stop.
Postgresql::Postgresql(const fs::path& folder) : folder_(folder) {
  if (!fs::exists(std::string(kPostgresqlBin) + "/initdb")) {
    reason_ = "PostgreSQL 15 is not installed (no " + std::string(kPostgresqlBin) + "/initdb)";
    return;
  }
  if (geteuid() != 0) {
    reason_ = "not root: PostgreSQL runs here as the user postgres, through runuser";
    return;
  }
  const passwd* postgres = getpwnam("postgres");
  if (!postgres) {
    reason_ = "there is no user postgres to run PostgreSQL as";
    return;
  }
  // The folder is the test's; postgres may enter it and owns the data and socket folder.
  fs::create_directories(folder_ / "data");
  // Mode 0711: others may pass through the folder to a known path but not list it.
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  if (chown((folder_ / "data").c_str(), postgres->pw_uid, postgres->pw_gid) != 0 ||
      chown(folder_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
    reason_ = "cannot hand the folder to postgres";
    return;
  }
  if (AsPostgres({std::string(kPostgresqlBin) + "/initdb", "-D", (folder_ / "data").string(), "-A",
                  "trust", "-U", "postgres", "--no-sync", "-E", "UTF8"},
                 folder_ / "initdb.log") != 0) {
    reason_ = "initdb failed: " + ReadAll(folder_ / "initdb.log");
    return;
  }
  running_ = Start();
  if (!running_) {
    reason_ = "PostgreSQL did not start: " + ReadAll(folder_ / "server.log");
  }
}

Postgresql::~Postgresql() {
  if (running_) {
    Stop();
  }
}

// With -w pg_ctl returns only once the action is done, so its status tells the outcome. The fast
// mode matters for stop: open connections are closed instead of waited for.
bool Postgresql::Control(const std::string& action) {
  std::vector<std::string> command = {std::string(kPostgresqlBin) + "/pg_ctl",
                                      "-D",
                                      (folder_ / "data").string(),
                                      "-w",
                                      "-m",
                                      "fast",
                                      "-l",
                                      (folder_ / "server.log").string()};
  if (action == "start") {
    command.push_back("-o");
    // The socket goes into folder, where Database's URIs look for it. With fsync off the data need
    // not survive a crash of the machine.
    command.push_back("-k " + folder_.string() + " -c listen_addresses= -c fsync=off");
  }
  command.push_back(action);
  return AsPostgres(command, folder_ / ("pg_ctl-" + action + ".log")) == 0;
}

bool Postgresql::Start() {
  running_ = Control("start");
  return running_;
}

bool Postgresql::Stop() {
  const bool stopped = Control("stop");
  // A failed stop leaves running_ true, so the destructor tries again.
  running_ = !stopped;
  return stopped;
}

std::string Postgresql::Database(const std::string& name) {
  const std::string base = "postgresql:///%s?host=" + folder_.string() + "&user=postgres";
  auto uri = [&](const std::string& database) {
    std::string text = base;
    text.replace(text.find("%s"), 2, database);
    return text;
  };
  auto admin = gh::server::Connect(uri("postgres"));
  if (admin->Query("SELECT 1 FROM pg_database WHERE datname = $1", {name}).empty()) {
    // CREATE DATABASE takes no bound parameter, so name goes in as text and must be a plain
    // lower-case identifier: PostgreSQL folds unquoted capitals, and the lookup above compares
    // exactly.
    admin->Query("CREATE DATABASE " + name);
  }
  return uri(name);
}

// The start is tried once; success or the reason for failure is remembered for later calls. The
// server stays owned here, so callers must not delete the pointer.
Postgresql* SharedPostgresql(std::string& reason) {
  static fs::path folder;
  static std::unique_ptr<Postgresql> server;
  static std::string why;
  if (!server && why.empty()) {
    std::string pattern = (fs::temp_directory_path() / "gh-postgresql-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable string.
    const char* made = mkdtemp(pattern.data());
    if (!made) {
      why = "cannot make a folder for PostgreSQL";
    } else {
      folder = made;
      server = std::make_unique<Postgresql>(folder);
      if (!server->running()) {
        why = server->reason();
        server.reset();
      }
      // Stopped and removed when the test program ends.
      std::atexit([] {
        // The server stops before its folder is removed. The handler was registered after the
        // statics were constructed, so it runs before they are destroyed.
        server.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
      });
    }
  }
  reason = why;
  return server.get();
}

std::string RecordedAtText(long long utcMs, int offsetMinutes) {
  // The offset is added first and the sum formatted as UTC, which keeps the machine's own time
  // zone out of it. For 0 and -90 this is -5400, giving "1969-12-31 22:30:00 -0130".
  const std::time_t local = static_cast<std::time_t>(utcMs / 1000 + offsetMinutes * 60);
  std::tm fields{};
  gmtime_r(&local, &fields);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
  // The sign is printed separately; dividing a negative offset would put a minus into both the
  // hours and the minutes.
  const int minutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char offset[16];
  std::snprintf(offset, sizeof offset, " %c%02d%02d", offsetMinutes < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return std::string(text) + offset;
}

} // namespace gh::test
