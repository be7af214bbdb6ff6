// The workers' loop: a job taken under a lease, kept alive while it plays, finished once.
// SPDX-License-Identifier: MIT
#include "server/Worker.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "replay/Replay.h"
#include "replay/ReplayFile.h"

namespace gh::server {

// Wall-clock time, because leases are stored in the database and compared by other processes; a
// steady clock's readings would mean nothing there.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Gives two characters a byte, leading zeros kept: RandomHex(12) is 24 characters long.
std::string RandomHex(std::size_t bytes) {
  static thread_local std::random_device device;
  std::string hex;
  for (std::size_t i = 0; i < bytes; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(device() & 0xFF));
    hex += pair;
  }
  return hex;
}

// The outcome starts as not counted, so each early return needs only a reason. Decoding and the
// rules come before the costly re-play. A DatabaseError from the ticket lookup passes through to
// the caller.
Outcome Judge(const Job& job, ReplayVerifier& verifier, const std::vector<SuppliedFile>& game,
              Store& store) {
  Outcome outcome;
  ReplayReadResult read = DecodeReplay(job.bytes);
  if (!read.replay) {
    outcome.reason = "the replay does not read: " + read.error;
    return outcome;
  }
  const Replay& replay = *read.replay;
  if (outcome.reason = RefusalBeforePlay(replay, game); !outcome.reason.empty()) {
    return outcome;
  }
  const VerifiedRun run = verifier.Verify(replay, job.bytes);
  if (!run.verified) {
    outcome.reason = "the replay does not verify: " + run.firstDifference;
    return outcome;
  }
  if (run.emulatedSeconds > kLongestRunSeconds) {
    outcome.reason = "the run is longer than 3 hours of emulated time";
    return outcome;
  }
  outcome.counted = true;
  outcome.score = run.score;
  outcome.speed = SpeedOf(replay).value_or(0);
  // A name typed in the run wins; an empty one gives way to the name sent with the replay, then to
  // none.
  outcome.name =
      run.nameTyped && !run.nameTyped->empty() ? *run.nameTyped : job.nameGiven.value_or("");
  outcome.recordedAt = replay.recordedAt;
  outcome.emulatedSeconds = run.emulatedSeconds;
  if (job.ticket) {
    const auto issued = store.TicketIssued(*job.ticket);
    const auto started = RecordedStartUtcMs(replay.recordedAt);
    outcome.live =
        issued && started && IsLive(*started, *issued, job.submittedMs, run.emulatedSeconds);
  }
  return outcome;
}

Workers::Workers(ConnectionPool& pool, ReplayVerifier& verifier, std::vector<SuppliedFile> game,
                 WorkerOptions options)
    : pool_(pool), verifier_(verifier), game_(std::move(game)), options_(options) {
  for (int i = 0; i < options_.threads; ++i) {
    threads_.emplace_back([this] { Run(); });
  }
}

Workers::~Workers() {
  Stop();
}

void Workers::Notify() {
  wake_.notify_one();
}

// Waits for jobs in progress, since Run looks at stopping_ only between jobs and after a database
// error. Joined threads are skipped, so the destructor may call it again.
void Workers::Stop() {
  stopping_ = true;
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

void Workers::Run() {
  const std::string token = RandomHex(12);
  auto nap = [this](std::chrono::milliseconds length) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, length, [this] { return stopping_.load(); });
  };
  while (!stopping_) {
    std::optional<Job> job;
    try {
      auto db = pool_.Take();
      Store store(*db);
      job = store.TakeJob(token, NowMs(), options_.leaseMs);
    } catch (const DatabaseError& error) {
      std::fprintf(stderr, "worker: %s\n", error.what());
      nap(std::chrono::milliseconds(1000));
      continue;
    }
    if (!job) {
      nap(std::chrono::milliseconds(500));
      continue;
    }
    // The lease is renewed while the replay plays, so that only a dead worker's job moves on.
    std::mutex renewMutex;
    std::condition_variable renewWake;
    bool done = false;
    std::thread renewer([&] {
      std::unique_lock lock(renewMutex);
      // A third of the lease, 20 seconds of 60, leaves time for another try when one renewal
      // fails. The wait returns true once done is set, which ends the loop.
      while (!renewWake.wait_for(lock, std::chrono::milliseconds(options_.leaseMs / 3),
                                 [&] { return done; })) {
        try {
          auto db = pool_.Take();
          Store(*db).Renew(job->id, token, NowMs() + options_.leaseMs);
        } catch (const DatabaseError&) {
        }
      }
    });
    Outcome outcome;
    // Keeps a finished verdict across retries, so an error in Finish repeats only the recording.
    // An error inside Judge leaves it false and the replay is played again.
    bool judged = false;
    // A database lost meanwhile: the outcome waits for it, unless the server is stopping, when
    // the job's lease runs out and another worker takes it.
    for (;;) {
      try {
        // Held through the re-play while the renewer takes a connection of its own, so a busy
        // worker can use two at once.
        auto db = pool_.Take();
        Store store(*db);
        if (!judged) {
          outcome = Judge(*job, verifier_, game_, store);
          judged = true;
        }
        store.Finish(job->id, token, outcome, NowMs());
        // Moved on after Finish has returned, so a board asked for under the new number finds the
        // result recorded.
        if (options_.boardGeneration) {
          ++*options_.boardGeneration;
        }
        break;
      } catch (const DatabaseError& error) {
        std::fprintf(stderr, "worker: %s\n", error.what());
        if (stopping_) {
          break;
        }
        nap(std::chrono::milliseconds(1000));
      }
    }
    {
      // Set under the mutex so that the renewer cannot miss it between its test and its wait. The
      // join must follow before job and the other locals it refers to go away.
      std::lock_guard lock(renewMutex);
      done = true;
    }
    renewWake.notify_all();
    renewer.join();
  }
}

} // namespace gh::server
