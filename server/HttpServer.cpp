// libmicrohttpd's daemon around the service: requests gathered, bodies bounded, lines logged.
// SPDX-License-Identifier: MIT
#include "server/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "server/Worker.h"

namespace gh::server {
namespace {

// What one request gathers over the daemon's calls.
struct Exchange {
  // Filled in stages: method, path and arrival time with the headers, the body piece by piece, and
  // the query and client address just before the handler runs.
  Request request;
  // A steady clock, so a change of the system time cannot distort the duration in the log line.
  std::chrono::steady_clock::time_point started;
  // Set once a body without a declared length outgrows the limit; Answer then returns before it
  // reaches the handler.
  bool tooLarge = false;
};

// The client's numeric address without its port, or empty text when the daemon has none or the
// family is neither IPv4 nor IPv6. The buffer starts empty for that last case, and
// INET6_ADDRSTRLEN is long enough for both families.
std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) {
    return "";
  }
  char text[INET6_ADDRSTRLEN] = "";
  if (info->client_addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text,
              sizeof text);
  } else if (info->client_addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

// Called by the daemon once for each query argument. An argument without "=" arrives with a null
// value and is kept as empty text; when a key is repeated, the last value stands.
MHD_Result AddQuery(void* exchange, MHD_ValueKind, const char* key, const char* value) {
  static_cast<Exchange*>(exchange)->request.query[key] = value ? value : "";
  return MHD_YES;
}

// Queues the answer and writes the log line. The body is copied because the answer may be a
// temporary of the caller, while the daemon sends after this returns. HEAD gets the status and
// headers over an empty buffer.
MHD_Result Send(MHD_Connection* connection, const HttpServer& server, Exchange& exchange,
                const Response& answer) {
  const bool head = exchange.request.method == "HEAD";
  MHD_Response* response = MHD_create_response_from_buffer(
      head ? 0 : answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : answer.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  // Queuing took the daemon's own reference; this gives up ours, so the response is freed once it
  // has been sent.
  MHD_destroy_response(response);
  if (server.options().log) {
    // Measured from the first call for the request, so it covers receiving the body and running
    // the handler, but not sending the answer.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                exchange.started)
                          .count();
    std::fprintf(stderr, "%s %s %d %.1f ms\n", exchange.request.method.c_str(),
                 exchange.request.path.c_str(), answer.status, ms);
  }
  return queued;
}

// The daemon calls this several times for one request: once with the headers, once for each piece
// of the body, and once more with a size of 0 at the end. The Exchange kept in *context links
// these calls, and a null context marks the first. Setting *size to 0 reports a piece as consumed;
// what is left in it would be offered again.
MHD_Result Answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* data, std::size_t* size, void** context) {
  const HttpServer& server = *static_cast<const HttpServer*>(self);
  auto* exchange = static_cast<Exchange*>(*context);
  if (!exchange) {
    exchange = new Exchange;
    *context = exchange;
    exchange->started = std::chrono::steady_clock::now();
    exchange->request.method = method;
    exchange->request.path = url;
    exchange->request.arrivedMs = NowMs();
    // A body declared too large is refused before any of it is read (no 100 Continue).
    if (const char* length =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length")) {
      // A length equal to the limit passes: with the default of 4194304 bytes, 4194305 is the
      // first one refused. A number too big for the type comes out of strtoull as its maximum and
      // is refused too.
      if (std::strtoull(length, nullptr, 10) > server.options().bodyLimit) {
        return Send(connection, server, *exchange,
                    {413, "application/json", "{\"error\":\"a replay is at most 4 MB\"}\n", {}});
      }
    }
    // Returning without a queued response tells the daemon to go on and read the body.
    return MHD_YES;
  }
  if (*size != 0) {
    // One sent without a length (chunked) is cut off as soon as it grows past the limit.
    if (exchange->request.body.size() + *size > server.options().bodyLimit) {
      *size = 0;
      exchange->tooLarge = true;
      return Send(connection, server, *exchange,
                  {413, "application/json", "{\"error\":\"a replay is at most 4 MB\"}\n", {}});
    }
    exchange->request.body.append(data, *size);
    *size = 0;
    return MHD_YES;
  }
  if (exchange->tooLarge) {
    return MHD_YES;
  }
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, AddQuery, exchange);
  exchange->request.client = ClientAddress(connection);
  // The handler runs on the daemon's own thread, so a slow one holds up the other connections
  // which that thread serves.
  return Send(connection, server, *exchange, server.handler()(exchange->request));
}

// The daemon calls this when a request ends, whether answered, timed out or broken off, so the
// Exchange is freed here and nowhere else. The context may still be null, which delete accepts.
void Completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<Exchange*>(*context);
  *context = nullptr;
}

void LogError(void*, const char* format, va_list arguments) {
  std::vfprintf(stderr, format, arguments);
}

} // namespace

// Both outputs may be written even when the result is false, so use them on true only.
// "[::1]:8080" splits at its last colon into "[::1]" and "8080", and the brackets are then taken
// off.
bool ParseListen(const std::string& text, std::string& address, unsigned short& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    return false;
  }
  address = text.substr(0, colon);
  if (address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  const std::string number = text.substr(colon + 1);
  // The length and digit checks come first, so stoul cannot throw or meet a sign; 65535 passes and
  // 65536 does not. Port 0 is accepted.
  if (number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(number) > 65535) {
    return false;
  }
  port = static_cast<unsigned short>(std::stoul(number));
  in6_addr six;
  in_addr four;
  return inet_pton(AF_INET, address.c_str(), &four) == 1 ||
         inet_pton(AF_INET6, address.c_str(), &six) == 1;
}

HttpServer::HttpServer(HttpOptions options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {}

// Stopping the daemon waits for its threads, so no callback is left using options_ and handler_
// when they are destroyed after this body.
HttpServer::~HttpServer() {
  if (daemon_) {
    MHD_stop_daemon(daemon_);
  }
}

// The daemon keeps this object's address for its callbacks, so the object must stay where it is
// while the daemon runs; copying is deleted for the class.
bool HttpServer::Start(std::string& failure) {
  sockaddr_storage where{};
  socklen_t whereSize = 0;
  unsigned flags =
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG | MHD_USE_SUPPRESS_DATE_NO_CLOCK;
  auto* four = reinterpret_cast<sockaddr_in*>(&where);
  auto* six = reinterpret_cast<sockaddr_in6*>(&where);
  if (inet_pton(AF_INET, options_.address.c_str(), &four->sin_addr) == 1) {
    four->sin_family = AF_INET;
    four->sin_port = htons(options_.port);
    whereSize = sizeof *four;
  } else if (inet_pton(AF_INET6, options_.address.c_str(), &six->sin6_addr) == 1) {
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(options_.port);
    whereSize = sizeof *six;
    flags |= MHD_USE_IPv6;
  } else {
    failure = "cannot listen on '" + options_.address + "': no IP address";
    return false;
  }
  (void)whereSize;
  daemon_ = MHD_start_daemon(
      flags, options_.port, nullptr, nullptr, &Answer, this, MHD_OPTION_EXTERNAL_LOGGER, &LogError,
      nullptr, MHD_OPTION_SOCK_ADDR, &where, MHD_OPTION_THREAD_POOL_SIZE, options_.threads,
      MHD_OPTION_CONNECTION_LIMIT, options_.connectionLimit, MHD_OPTION_CONNECTION_TIMEOUT,
      options_.timeoutSeconds, MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(64 * 1024), MHD_OPTION_END);
  if (!daemon_) {
    failure = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " +
              std::strerror(errno);
    return false;
  }
  return true;
}

// Asks the daemon for the port it is bound to, and falls back on the configured one if it gives no
// answer.
unsigned short HttpServer::port() const {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : options_.port;
}

} // namespace gh::server
