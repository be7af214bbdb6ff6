// The least server each candidate HTTP library makes: one fixed page for every request, to
// measure the scoreboard against what its library does with nothing to do.
// Usage: gh_minimal_http_server microhttpd|civetweb PORT THREADS BODY_FILE
// SPDX-License-Identifier: MIT
#include <civetweb.h>
#include <microhttpd.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string page;

MHD_Result AnswerMicrohttpd(void*, MHD_Connection* connection, const char*, const char*,
                            const char*, const char*, std::size_t*, void** context) {
  // The first call only sees the head; an answer queued then closes the connection after it.
  static int seen;
  if (*context == nullptr) {
    *context = &seen;
    return MHD_YES;
  }
  MHD_Response* response = MHD_create_response_from_buffer(
      page.size(), const_cast<char*>(page.data()), MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, "Content-Type", "application/json");
  const MHD_Result queued = MHD_queue_response(connection, 200, response);
  MHD_destroy_response(response);
  return queued;
}

int AnswerCivetweb(mg_connection* connection, void*) {
  // One write: the head and the page apart would wait on the client's delayed ACK.
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             "Content-Length: " +
                             std::to_string(page.size()) + "\r\n\r\n" + page;
  mg_write(connection, answer.data(), answer.size());
  return 200;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s microhttpd|civetweb PORT THREADS BODY_FILE\n", argv[0]);
    return 2;
  }
  const std::string library = argv[1];
  const int port = std::atoi(argv[2]);
  const std::string threads = argv[3];
  std::ifstream in(argv[4], std::ios::binary);
  page.assign(std::istreambuf_iterator<char>(in), {});
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  int received = 0;
  if (library == "microhttpd") {
    // As the scoreboard runs it: a few threads on epoll for every connection.
    MHD_Daemon* daemon =
        MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD, static_cast<std::uint16_t>(port), nullptr,
                         nullptr, &AnswerMicrohttpd, nullptr, MHD_OPTION_THREAD_POOL_SIZE,
                         static_cast<unsigned>(std::atoi(threads.c_str())),
                         MHD_OPTION_CONNECTION_LIMIT, 1024u, MHD_OPTION_END);
    if (!daemon) {
      std::perror("MHD_start_daemon");
      return 1;
    }
    std::fprintf(stderr, "serving on %d\n", port);
    sigwait(&signals, &received);
    MHD_stop_daemon(daemon);
  } else {
    // civetweb serves each connection, idle keep-alive ones too, on a thread of its own.
    const std::string ports = "127.0.0.1:" + std::to_string(port);
    const char* options[] = {"listening_ports",
                             ports.c_str(),
                             "num_threads",
                             threads.c_str(),
                             "enable_keep_alive",
                             "yes",
                             "keep_alive_timeout_ms",
                             "10000",
                             nullptr};
    mg_init_library(0);
    mg_callbacks callbacks{};
    mg_context* context = mg_start(&callbacks, nullptr, options);
    if (!context) {
      std::fprintf(stderr, "mg_start failed\n");
      return 1;
    }
    mg_set_request_handler(context, "/", AnswerCivetweb, nullptr);
    std::fprintf(stderr, "serving on %d\n", port);
    sigwait(&signals, &received);
    mg_stop(context);
  }
  return 0;
}
