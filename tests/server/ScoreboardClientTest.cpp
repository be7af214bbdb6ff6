// The program's scoreboard client as a player runs it: --submit, --play and --verify of a board's
// address against the real server on loopback, and --submit against servers of the test's own
// that answer badly, each with its one message and exit status.
// SPDX-License-Identifier: MIT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ServerProcess.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(GH_SOURCE_DIR) / "tests/data/replays/window-closed.ghreplay";

// The program in a game folder of its own, with a home of its own (no settings file).
class ScoreboardClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directory(folder_);
    CopyGameFolder(folder_);
  }

  // Starts the program as a new process, so consecutive calls share nothing but the files in the
  // game folder and home. The result holds its exit status and both output streams.
  ProgramEnd Run(std::vector<std::string> arguments,
                 std::vector<std::pair<std::string, std::string>> more = {}) const {
    ProgramStart start;
    start.arguments = std::move(arguments);
    start.directory = folder_;
    // The empty XDG variables count as unset, so settings and data fall back to places under HOME.
    // Whatever the program writes there lands in home_, where a test can look for it.
    start.environment = {{"HOME", home_.path().string()},
                         {"XDG_CONFIG_HOME", ""},
                         {"XDG_DATA_HOME", ""},
                         {"SDL_VIDEODRIVER", "dummy"},
                         {"SDL_AUDIODRIVER", "dummy"},
                         // A proxy of the environment must not send loopback elsewhere.
                         {"no_proxy", "127.0.0.1"}};
    start.environment.insert(start.environment.end(), more.begin(), more.end());
    // Leaves ample room for the slowest case here, in which the client itself gives up after 5 s.
    start.timeoutSeconds = 60.0;
    return RunProgram(start);
  }

  ScratchDirectory home_{fs::temp_directory_path(), ScratchDirectory::Enter::No};
  ScratchDirectory directory_{fs::temp_directory_path(), ScratchDirectory::Enter::No};
  // Built from directory_, so it must stay declared after it: members are initialised in the order
  // of declaration.
  const fs::path folder_ = directory_.path() / "game";
};

TEST_F(ScoreboardClientTest, ASubmittedReplayCountsAndItsBoardAddressPlaysAsTheFileDoes) {
  ScratchDirectory scratch{fs::temp_directory_path(), ScratchDirectory::Enter::No};
  ServerProcess server({"--database", (scratch.path() / "scores.sqlite").string(), "--rate", "1000",
                        "--burst", "1000"},
                       scratch.path() / "server.log");
  // Without a running server there is no port to build the address from, so the test ends here
  // with the server's log.
  ASSERT_TRUE(server.serving()) << server.Log();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());

  const ProgramEnd sent = Run({"--submit", kGolden.string(), "--scoreboard", url});
  ASSERT_TRUE(sent.exited);
  EXPECT_EQ(sent.status, 0) << sent.output << sent.errors;
  // The database is new, in a scratch folder, so the first replay counted must be rank 1.
  EXPECT_NE(sent.output.find("counted: rank 1\n"), std::string::npos) << sent.output;

  // A file that is no replay is refused with the server's reason, and exit status 1.
  WriteBytes(directory_.path() / "notes.txt", "not a replay at all\n");
  const ProgramEnd refused =
      Run({"--submit", (directory_.path() / "notes.txt").string(), "--scoreboard", url});
  // Status 1 means that the scoreboard answered and refused; the cases in which no proper answer
  // came back end with 2.
  EXPECT_EQ(refused.status, 1) << refused.output << refused.errors;
  EXPECT_TRUE(std::regex_search(refused.output, std::regex("refused: .*replay"))) << refused.output;

  // The board's Download link, verified and played straight from the server.
  const std::smatch link = [&] {
    std::smatch found;
    // A match holds iterators into the string it searched, and link is read after this lambda has
    // returned. The static keeps the page alive until then; a plain local would leave link[1]
    // pointing into freed memory.
    static std::string page;
    page = server.Get("/").body;
    std::regex_search(page, found, std::regex("href=\"(/replays/[0-9a-f]+\\.ghreplay)\""));
    return found;
  }();
  ASSERT_FALSE(link.empty()) << "no Download link on the board";
  const std::string address = url + link[1].str();
  const ProgramEnd fromFile = Run({"--verify", kGolden.string()});
  const ProgramEnd fromBoard = Run({"--verify", address});
  EXPECT_EQ(fromBoard.status, 0) << fromBoard.output << fromBoard.errors;
  // Equal output means the downloaded replay verifies just as the submitted file does. The next
  // check rules out two runs that merely fail alike.
  EXPECT_EQ(fromBoard.output, fromFile.output);
  EXPECT_NE(fromBoard.output.find("first difference: none"), std::string::npos);
  const ProgramEnd played = Run({"--play", address});
  EXPECT_EQ(played.status, 0) << played.errors;
  // An address with no replay behind it is no replay to play.
  const ProgramEnd missing =
      Run({"--play", url + "/replays/" + std::string(64, '0') + ".ghreplay"});
  EXPECT_EQ(missing.status, 2) << missing.errors;
  EXPECT_NE(missing.errors.find("HTTP 404"), std::string::npos) << missing.errors;
}

// A server of the test's own on a loopback port: each connection's request read whole, then
// answered as the case says; it counts the requests it got.
class BadServer {
public:
  using Answer = std::function<void(int connection)>;
  // Port 0, left by the zeroed address, lets the system pick a free port, and getsockname then
  // tells which. The socket listens before the thread starts, so a client can connect as soon as
  // the constructor returns.
  explicit BadServer(Answer answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: the thread still polls the socket until it is joined, so the socket is
  // closed last. The join also waits for an answer in progress, up to 7 s for the server that
  // stays silent.
  ~BadServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  unsigned short port() const { return port_; }
  int requests() const { return requests_; }

private:
  void Serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The wait of 50 ms bounds how long an idle server takes to notice stop_.
      if (poll(&waiting, 1, 50) != 1) {
        continue;
      }
      const int connection = accept(listener_, nullptr, nullptr);
      std::string request;
      char buffer[65536];
      // The head, then as much body as it says.
      while (request.find("\r\n\r\n") == std::string::npos) {
        // TCP may deliver a request in pieces of any size, so reading goes on until the blank line
        // that ends the head has come. A closed or failed connection ends the loop early.
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
          break;
        }
        request.append(buffer, static_cast<std::size_t>(got));
      }
      std::smatch length;
      const std::size_t head = request.find("\r\n\r\n") + 4;
      if (std::regex_search(request, length,
                            std::regex("Content-Length: (\\d+)", std::regex::icase))) {
        // With a head of 150 bytes and a Content-Length of 2000, this reads until 2150 bytes are
        // there. Part of the body may have come with the head already. Closing a socket with
        // unread data can reset the connection and cost the client the answer.
        while (request.size() < head + std::stoul(length[1])) {
          const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
          if (got <= 0) {
            break;
          }
          request.append(buffer, static_cast<std::size_t>(got));
        }
      }
      // Counted before answering, so the number is right by the time the client has its answer or
      // has given up waiting.
      ++requests_;
      answer_(connection);
      close(connection);
    }
  }

  Answer answer_;
  int listener_ = -1;
  unsigned short port_ = 0;
  // This flag and the counter below are atomic because the test's thread and the serving thread
  // both use them.
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Makes an answer that is sound as HTTP, whatever its body holds. Any extra must be whole header
// lines, each with its CR LF, since it goes in just before the last header.
BadServer::Answer Answering(std::string type, int status, std::string body,
                            std::string extra = "") {
  // Captures copies, as the function is kept in the table of cases long after these parameters are
  // gone.
  return [=](int connection) {
    // The length given is the body's real one, so cut-off JSON arrives as a complete answer and is
    // judged as JSON, not as a broken transfer.
    const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                              " Whatever\r\nContent-Type: " + type +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                              extra + "Connection: close\r\n\r\n" + body;
    // A client that has read enough, as with the 200,000-byte body, may hang up during the send.
    // Without this flag the resulting SIGPIPE would end the whole test program.
    send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
  };
}

TEST_F(ScoreboardClientTest, EachBadServerIsOneMessageAndExitTwoWithNothingRetried) {
  struct Case {
    const char* what;
    BadServer::Answer answer; // null: nothing listens on the port
    const char* said;         // a pattern of standard error
  };
  // Each case is bad in one way. The silent server sleeps 7 s, past the client's 5 s. The endless
  // body is 200,000 blanks against a limit of 65,536 bytes. An error's text is quoted when it
  // comes as JSON, while an HTML page with status 500 is reported as no scoreboard's answer. The
  // redirect is reported and not followed.
  const std::vector<Case> cases = {
      {"nobody listens", nullptr, "scoreboard unreachable: .*(connect|refused)"},
      {"it never answers", [](int) { std::this_thread::sleep_for(std::chrono::seconds(7)); },
       "scoreboard unreachable: no answer for 5 s"},
      {"a web page", Answering("text/html", 200, "<html><body>Welcome</body></html>"),
       "the answer is no scoreboard's \\(HTTP 200, text/html\\)"},
      {"a server error", Answering("application/json", 503, "{\"error\":\"database unavailable\"}"),
       "the scoreboard answered HTTP 503: database unavailable"},
      {"a server error as a page", Answering("text/html", 500, "<h1>Internal error</h1>"),
       "the answer is no scoreboard's \\(HTTP 500, text/html\\)"},
      {"an endless body", Answering("application/json", 202, std::string(200000, ' ')),
       "the answer is larger than 65536 bytes"},
      {"malformed JSON", Answering("application/json", 202, "{\"id\": \"ab\", \"status\": "),
       "the scoreboard's answer is malformed \\(HTTP 202\\)"},
      {"accepted without a status", Answering("application/json", 202, "{\"id\": \"ab\"}"),
       "the scoreboard's answer names no status"},
      {"a redirect to another host",
       Answering("application/json", 307, "{}",
                 "Location: http://elsewhere.invalid/api/replays\r\n"),
       "the scoreboard sends elsewhere \\(HTTP 307 to http://elsewhere.invalid/api/replays\\)"},
  };
  // Kept to compare with the file after each case: a failed submission must leave the player's
  // replay as it was.
  const std::string replay = ReadBytes(kGolden);
  WriteBytes(directory_.path() / "game.ghreplay", replay);
  for (const Case& c : cases) {
    // Lives for one case, so its thread and port are gone before the next begins. It stays empty
    // when nobody is to listen.
    std::optional<BadServer> server;
    unsigned short port = 0;
    if (c.answer) {
      server.emplace(c.answer);
      port = server->port();
    } else {
      // A port that was free a moment ago and has no listener now.
      BadServer closed([](int) {});
      // The number outlives the server: closed is destroyed at the end of this block, which shuts
      // its socket before the program runs.
      port = closed.port();
    }
    const ProgramEnd end = Run({"--submit", (directory_.path() / "game.ghreplay").string(),
                                "--scoreboard", "http://127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(end.exited) << c.what;
    EXPECT_EQ(end.status, 2) << c.what << ": " << end.output << end.errors;
    EXPECT_TRUE(std::regex_search(end.errors, std::regex(c.said))) << c.what << ": " << end.errors;
    // One line says it, and the request went once.
    EXPECT_EQ(std::count(end.errors.begin(), end.errors.end(), '\n'), 1) << c.what << end.errors;
    if (server) {
      // A client that tried again after a bad answer would show here as 2.
      EXPECT_EQ(server->requests(), 1) << c.what;
    }
    EXPECT_EQ(ReadBytes(directory_.path() / "game.ghreplay"), replay) << c.what;
  }
  // No replay folder, best score or settings were made or changed by any of it.
  EXPECT_FALSE(fs::exists(folder_ / "replays"));
  // The program's HOME is this folder, so settings or data written by any of the runs above would
  // show here.
  EXPECT_TRUE(fs::is_empty(home_.path()));
}

TEST_F(ScoreboardClientTest, SubmitWithoutAScoreboardOrWithABadOneSaysWhatToDo) {
  // The first case has neither an option nor a settings file to name a scoreboard. In the third
  // the replay does not exist, and the message is about reading it and not about the unreachable
  // address. The last accepts either wording of a failed connection.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* said;
  } cases[] = {
      {{"--submit", kGolden.string()}, 2, "--submit needs a scoreboard"},
      {{"--submit", kGolden.string(), "--scoreboard", "ftp://example.org"},
       2,
       "starts with http:// or https://"},
      {{"--submit", (directory_.path() / "none.ghreplay").string(), "--scoreboard",
        "http://127.0.0.1:1"},
       2,
       "cannot read"},
      {{"--play", "http://127.0.0.1:1/replays/x.ghreplay"},
       2,
       "Failed to connect|Couldn't connect"},
  };
  for (const auto& c : cases) {
    const ProgramEnd end = Run(c.arguments);
    EXPECT_EQ(end.status, c.status) << c.arguments[1] << end.errors;
    EXPECT_TRUE(std::regex_search(end.errors, std::regex(c.said))) << end.errors;
  }
}

} // namespace
} // namespace gh::test
