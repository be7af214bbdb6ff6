// What the scoreboard keeps: the replays sent, the jobs waiting to be verified, the boards and the
// tickets, in one schema that the server creates and migrates.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/Database.h"

namespace gh::server {

// The schema this server writes; a database of a newer one is refused.
constexpr int kSchemaVersion = 1;

// Creates the schema or brings an older one up to kSchemaVersion; throws DatabaseError with a
// clear message for a newer schema.
void MigrateSchema(Connection& connection);

enum class EntryState { Queued, Verifying, Counted, Refused, Removed };
std::string StateName(EntryState state);

struct Entry {
  std::string id; // the SHA-256 of the replay's bytes
  EntryState state = EntryState::Queued;
  std::int64_t submittedMs = 0;
  std::optional<std::string> nameGiven; // ?name=
  std::optional<std::string> ticket;
  // Once counted: what the re-played run came to.
  std::int32_t score = 0;
  std::string name;
  int speed = 0;
  bool live = false;
  std::string recordedAt;
  double emulatedSeconds = 0;
  std::int64_t countedMs = 0;
  std::string reason;    // why refused or removed
  std::int64_t rank = 0; // on its speed's board, when counted
};

// A job a worker holds: the replay's bytes, until its lease runs out.
struct Job {
  std::string id;
  std::string bytes;
  std::int64_t submittedMs = 0;
  std::optional<std::string> nameGiven;
  std::optional<std::string> ticket;
  std::string token; // the holder's; only the holder finishes the job
};

// What a job came to.
struct Outcome {
  bool counted = false;
  std::string reason; // when refused
  std::int32_t score = 0;
  std::string name;
  int speed = 0;
  bool live = false;
  std::string recordedAt;
  double emulatedSeconds = 0;
};

struct BoardQuery {
  int speed = 0;
  bool liveOnly = false;
  std::int64_t offset = 0;
  std::int64_t limit = 50;
};

class Store {
public:
  explicit Store(Connection& connection) : db_(connection) {}

  // Keeps a replay as a queued job; false when the same bytes were sent before (nothing changes).
  bool Submit(const std::string& id, const std::string& bytes, std::int64_t nowMs,
              const std::optional<std::string>& nameGiven,
              const std::optional<std::string>& ticket);
  std::optional<Entry> Find(const std::string& id);
  // The bytes of a counted replay.
  std::optional<std::string> Bytes(const std::string& id);

  // Takes the oldest job that waits, or whose holder's lease ran out, for leaseMs.
  std::optional<Job> TakeJob(const std::string& token, std::int64_t nowMs, std::int64_t leaseMs);
  // Extends the lease; false when the job is no longer this holder's.
  bool Renew(const std::string& id, const std::string& token, std::int64_t untilMs);
  // Records what the job came to, if the job is still this holder's; a refused replay's bytes go.
  bool Finish(const std::string& id, const std::string& token, const Outcome& outcome,
              std::int64_t nowMs);

  std::vector<Entry> Board(const BoardQuery& query);
  std::vector<int> Speeds();

  void IssueTicket(const std::string& id, std::int64_t nowMs);
  std::optional<std::int64_t> TicketIssued(const std::string& id);

  // Takes a counted replay off its board, its bytes with it; false when there is none.
  bool Remove(const std::string& id, const std::string& reason);
  std::vector<Entry> Counted();

private:
  Connection& db_;
};

} // namespace gh::server
