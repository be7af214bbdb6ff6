// One HTTP request at a time, on the calling thread: the program's only network calls.
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace gh {

struct HttpRequest {
  std::string method = "GET";
  std::string url; // http:// or https://
  std::string body;
  std::string contentType;
  // Connecting takes no longer than connectSeconds, nothing comes or goes for no longer than
  // stallSeconds, and the whole exchange takes no longer than timeoutSeconds.
  double connectSeconds = 5.0;
  double stallSeconds = 5.0;
  double timeoutSeconds = 60.0;
  // A longer answer is cut off and said to be too large.
  std::size_t largestBody = 64 * 1024;
  // Set (from another thread) to end the request at once, as Unreachable.
  const std::atomic<bool>* stop = nullptr;
};

struct HttpResponse {
  enum class Outcome {
    Answered,    // status, contentType and body hold the answer
    Unreachable, // no connection (no such host, refused, no network, TLS failed)
    TimedOut,    // no whole answer within the time
    TooLarge,    // the body grew past largestBody
  };
  Outcome outcome = Outcome::Unreachable;
  int status = 0;
  std::string contentType; // as sent, lower case, without parameters
  std::string location;    // a redirect's Location, never followed
  std::string body;
  // What went wrong, in a few words, for every outcome but Answered.
  std::string failure;
};

// Sends the request: the system's proxies (the environment's http_proxy, https_proxy and
// no_proxy on Linux, the system's settings on Windows), TLS checked against the system's
// certificates, and no redirect followed (a 3xx answer comes back as it is).
HttpResponse Fetch(const HttpRequest& request);

} // namespace gh
