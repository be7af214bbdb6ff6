// The workers: each takes a waiting job from the database, re-plays it and records what it came to.
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/Database.h"
#include "server/ReplayVerifier.h"
#include "server/Rules.h"
#include "server/Store.h"

namespace gh::server {

std::int64_t NowMs();
// A random token in hexadecimal, for tickets and job holders.
std::string RandomHex(std::size_t bytes);

struct WorkerOptions {
  int threads = 1;
  std::int64_t leaseMs = 60'000;
  // Moved on each time a job is finished, for the boards' answers made before.
  std::atomic<std::uint64_t>* boardGeneration = nullptr;
};

// What a job comes to, from its re-play; the store is asked only for the ticket.
Outcome Judge(const Job& job, ReplayVerifier& verifier, const std::vector<SuppliedFile>& game,
              Store& store);

class Workers {
public:
  Workers(ConnectionPool& pool, ReplayVerifier& verifier, std::vector<SuppliedFile> game,
          WorkerOptions options);
  ~Workers();
  // Wakes a waiting worker: a job has come.
  void Notify();
  void Stop();

private:
  void Run();

  ConnectionPool& pool_;
  ReplayVerifier& verifier_;
  std::vector<SuppliedFile> game_;
  WorkerOptions options_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::thread> threads_;
};

} // namespace gh::server
