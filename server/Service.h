// The scoreboard's answers to HTTP requests, apart from the HTTP server that carries them.
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/Database.h"
#include "server/Rules.h"

namespace gh::server {

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::string body;
  std::string client; // the address, for the rate limiter only
  std::int64_t arrivedMs = 0;
};

struct Response {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Submissions an address may make: a bucket of `burst` that fills at `perMinute`.
class RateLimiter {
public:
  RateLimiter(double perMinute, double burst) : perMinute_(perMinute), burst_(burst) {}
  // Takes one; when none is left, the whole seconds until one is.
  std::optional<int> Take(const std::string& client, std::chrono::steady_clock::time_point now);

private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point at;
  };
  double perMinute_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::chrono::steady_clock::time_point pruned_{};
};

// How long a board's answer is served again before the database is asked anew. A change this
// process makes (its own workers') shows at once; one of another process within this time.
constexpr std::chrono::milliseconds kBoardCacheLife{50};

struct ServiceOptions {
  // Moved on by this process's workers each time they finish a job.
  const std::atomic<std::uint64_t>* boardGeneration = nullptr;
  std::filesystem::path webFolder; // the web build, served under /web/
  int defaultSpeed = 12;
  double submissionsPerMinute = 30;
  double submissionBurst = 10;
};

class Service {
public:
  Service(ConnectionPool& pool, std::vector<SuppliedFile> game, ServiceOptions options,
          std::function<void()> jobQueued);
  Response Handle(const Request& request);

private:
  Response Submit(const Request& request);
  Response Status(const std::string& id);
  Response BoardJson(const Request& request);
  Response Page(const Request& request);
  Response Download(const std::string& id);
  Response WebFile(const std::string& name);
  Response Ticket(const Request& request);
  Response Health();
  // The answer made for the same request lately, or a new one.
  Response Cached(const std::string& kind, const Request& request,
                  const std::function<Response()>& make);

  struct CachedAnswer {
    std::uint64_t generation = 0;
    std::chrono::steady_clock::time_point made;
    Response response;
  };
  std::mutex cacheMutex_;
  std::unordered_map<std::string, CachedAnswer> cache_;

  ConnectionPool& pool_;
  std::vector<SuppliedFile> game_;
  ServiceOptions options_;
  std::function<void()> jobQueued_;
  RateLimiter limiter_;
};

// Text made safe inside HTML, as element content or a quoted attribute.
std::string EscapeHtml(const std::string& text);

} // namespace gh::server
