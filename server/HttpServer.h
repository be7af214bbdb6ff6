// The HTTP server (libmicrohttpd): a few threads on epoll serve every connection, idle ones
// included; keep-alive, timeouts and the limits are its own.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "server/Service.h"

struct MHD_Daemon;

namespace gh::server {

struct HttpOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 8080;
  unsigned threads = 2;
  unsigned connectionLimit = 1024;
  unsigned timeoutSeconds = 10; // a connection silent this long is closed
  std::size_t bodyLimit = 4u << 20;
  bool log = true; // one line per request on standard error
};

// "ADDRESS:PORT" ("127.0.0.1:8080", "[::1]:8080"); false when it is none.
bool ParseListen(const std::string& text, std::string& address, unsigned short& port);

class HttpServer {
public:
  using Handler = std::function<Response(const Request&)>;
  HttpServer(HttpOptions options, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  // False with the reason when it cannot listen.
  bool Start(std::string& failure);
  // The port listened on (the one chosen for port 0).
  unsigned short port() const;

  // For the daemon's callbacks.
  const HttpOptions& options() const { return options_; }
  const Handler& handler() const { return handler_; }

private:
  HttpOptions options_;
  Handler handler_;
  MHD_Daemon* daemon_ = nullptr;
};

} // namespace gh::server
