// The HTTP request's loader: libcurl, with the thirty libraries behind it, sits in a module of
// its own (curl/CurlFetch.cpp), opened at the first request, so that a start with no
// scoreboard loads none of them.
// SPDX-License-Identifier: MIT
#include "host/net/HttpClient.h"

#include "host/PrivateModule.h"

namespace gh {
namespace {

using FetchEntry = void (*)(const HttpRequest* request, HttpResponse* response);

} // namespace

HttpResponse Fetch(const HttpRequest& request) {
  static std::string reason;
  static const auto entry = reinterpret_cast<FetchEntry>(FindModuleEntry(
      "glimmerhunter-http.so", "GLIMMERHUNTER_HTTP_MODULE", "gh_http_fetch", reason));
  HttpResponse response;
  if (!entry) {
    response.failure = "the network's libraries are missing: " + reason;
    return response; // Unreachable
  }
  entry(&request, &response);
  return response;
}

} // namespace gh
