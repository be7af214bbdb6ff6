// The HTTP request through libcurl: the network module, opened by the first request
// (host/net/HttpClient.cpp).
// SPDX-License-Identifier: MIT
#include "host/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

namespace gh {
namespace {

// Makes one HTTP request with a libcurl handle of its own and turns the outcome into an
// HttpResponse. While the transfer blocks, libcurl calls Take with pieces of the body and Progress
// to look for a stop or a stall. Either can break the transfer off; a body too large or a stall is
// noted in Received or Watch, which CurlFetch reads afterwards to tell why it ended.
struct Received {
  std::string body;
  std::size_t largest = 0;
  bool tooLarge = false;
};

// Taking fewer bytes than offered makes libcurl fail with a plain write error, so tooLarge keeps
// the real reason. A body of exactly the limit passes: with a limit of 10 and 8 bytes held, 2 more
// fit, while 3 more are refused whole.
std::size_t Take(char* data, std::size_t size, std::size_t count, void* context) {
  Received& received = *static_cast<Received*>(context);
  const std::size_t bytes = size * count;
  if (received.body.size() + bytes > received.largest) {
    received.tooLarge = true;
    return 0; // ends the transfer
  }
  received.body.append(data, bytes);
  return bytes;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "application/json; charset=utf-8" as "application/json".
std::string MediaType(const char* header) {
  if (header == nullptr) {
    return "";
  }
  std::string type = Lower(header);
  // Without a ';' find gives npos and the whole text stays. "Text/HTML ; charset=utf-8" leaves
  // "text/html " here, and the loop drops the space.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') {
    type.pop_back();
  }
  return type;
}

// Ends the transfer once the request's stop is set, or when nothing has come or gone for the
// stall time (a server that took the request and says nothing).
struct Watch {
  const std::atomic<bool>* stop = nullptr;
  std::chrono::steady_clock::duration stallLimit{};
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  // No real byte count is negative, so the first call of Progress sees a change and starts the
  // stall time afresh.
  curl_off_t moved = -1;
  bool stalled = false;
};

// libcurl calls this while nothing moves too, and a result other than 0 aborts the transfer. The
// counts are compared as a sum, so bytes in either direction restart the stall time.
int Progress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  Watch& watch = *static_cast<Watch*>(context);
  const auto now = std::chrono::steady_clock::now();
  if (downloaded + uploaded != watch.moved) {
    watch.moved = downloaded + uploaded;
    watch.lastMove = now;
  } else if (now - watch.lastMove > watch.stallLimit) {
    watch.stalled = true;
    return 1;
  }
  return watch.stop != nullptr && *watch.stop ? 1 : 0;
}

} // namespace

HttpResponse CurlFetch(const HttpRequest& request) {
  static std::once_flag started;
  // The global set-up has to be done before a handle is made; call_once lets requests from several
  // threads wait for it.
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HttpResponse response;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    response.failure = "libcurl did not start";
    return response;
  }
  Received received;
  received.largest = request.largestBody;
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as an answer with its own status, its target in location.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.connectSeconds * 1000.0));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000.0));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "glimmerhunter/" GH_VERSION);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Take);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  Watch watch;
  watch.stop = request.stop;
  watch.stallLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(request.stallSeconds));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
  curl_slist* headers = nullptr;
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the body must stay unchanged until the
    // transfer ends. The size is given because a body may hold zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    // No "Expect: 100-continue" wait before the body.
    headers = curl_slist_append(headers, "Expect:");
    if (!request.contentType.empty()) {
      headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // This text and the location belong to the handle, so both are copied before
    // curl_easy_cleanup.
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    response.outcome = HttpResponse::Outcome::Answered;
    response.status = static_cast<int>(status);
    response.contentType = MediaType(type);
    response.location = location != nullptr ? location : "";
    response.body = std::move(received.body);
  } else if (received.tooLarge) {
    // The callbacks' notes come before the code, which would say just that a callback broke off.
    response.outcome = HttpResponse::Outcome::TooLarge;
    response.failure =
        "the answer is larger than " + std::to_string(request.largestBody) + " bytes";
  } else if (watch.stalled) {
    response.outcome = HttpResponse::Outcome::TimedOut;
    response.failure =
        "no answer for " + std::to_string(static_cast<int>(request.stallSeconds + 0.5)) + " s";
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    response.outcome = HttpResponse::Outcome::TimedOut;
    response.failure = *errorText != '\0' ? errorText : "timed out";
  } else {
    // A transfer ended by the request's stop lands here too, with libcurl's text for it.
    response.outcome = HttpResponse::Outcome::Unreachable;
    response.failure = *errorText != '\0' ? errorText : curl_easy_strerror(code);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return response;
}

} // namespace gh

// The module's one entry (the loader finds it by this name).
extern "C" __attribute__((visibility("default"))) void gh_http_fetch(const gh::HttpRequest* request,
                                                                     gh::HttpResponse* response) {
  *response = gh::CurlFetch(*request);
}
