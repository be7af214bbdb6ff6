// The real glimmerhunter-server as a child process on loopback, a plain HTTP client for it, and
// a PostgreSQL server of a test's own.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gh::test {

struct HttpReply {
  int status = 0;                             // 0: no answer (refused, cut)
  std::map<std::string, std::string> headers; // names in lower case
  std::string body;
};

// One request on a connection of its own.
HttpReply Http(unsigned short port, const std::string& method, const std::string& target,
               const std::string& body = "", double timeoutSeconds = 20.0);

class ServerProcess {
public:
  // Starts the server with these arguments (a --listen on a free loopback port is added unless
  // the command is worker, remove or export), logging to log; waits until it serves.
  ServerProcess(std::vector<std::string> arguments, std::filesystem::path log);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool serving() const { return port_ != 0; }
  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string Log() const;
  void Kill(); // SIGKILL, at once
  // SIGTERM and the exit status (-1 when it had to be killed).
  int Stop();

  HttpReply Get(const std::string& target) const { return Http(port_, "GET", target); }
  HttpReply Post(const std::string& target, const std::string& body = "") const {
    return Http(port_, "POST", target, body);
  }
  // Polls a replay's status until it is counted or refused; its last JSON.
  std::string AwaitVerdict(const std::string& id, double seconds = 60.0) const;

private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  std::filesystem::path log_;
};

// Runs the program to its end (remove, export, a refused start) and gives its status and output.
struct CommandEnd {
  int status = -1;
  std::string output;
  std::string errors;
};
CommandEnd RunServerCommand(const std::vector<std::string>& arguments,
                            const std::filesystem::path& folder);

// A PostgreSQL 15 server in folder, on a Unix socket there and no TCP port, run as the user
// postgres (PostgreSQL refuses root); stopped and removed at the end.
class Postgresql {
public:
  explicit Postgresql(const std::filesystem::path& folder);
  ~Postgresql();
  bool running() const { return running_; }
  const std::string& reason() const { return reason_; }
  // The URI of a database of that name, made when missing.
  std::string Database(const std::string& name);
  bool Stop();
  bool Start();

private:
  bool Control(const std::string& action);

  std::filesystem::path folder_;
  bool running_ = false;
  std::string reason_;
};

// The one PostgreSQL server of the test program, started at its first use; null with the
// reason written when it cannot run here.
Postgresql* SharedPostgresql(std::string& reason);

// The command-line value that reads "now" for a replay's header: "2027-01-05 01:02:03 +0100".
std::string RecordedAtText(long long utcMs, int offsetMinutes);

} // namespace gh::test
