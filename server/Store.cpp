// The scoreboard's schema and statements, written once for SQLite and PostgreSQL.
// SPDX-License-Identifier: MIT
#include "server/Store.h"

namespace gh::server {
namespace {

// Each version's statements, from an empty database on; "BLOB" is spelt in the dialect's own way.
const std::vector<std::vector<std::string>> kMigrations = {
    {
        "CREATE TABLE replays ("
        " id TEXT PRIMARY KEY, state TEXT NOT NULL, bytes BLOB, submitted_ms BIGINT NOT NULL,"
        " name_given TEXT, ticket TEXT, token TEXT, lease_until_ms BIGINT,"
        " score INTEGER, name TEXT, speed INTEGER, live INTEGER, recorded_at TEXT,"
        " emulated_seconds DOUBLE PRECISION, counted_ms BIGINT, reason TEXT)",
        "CREATE INDEX replays_board ON replays (speed, state, score DESC, counted_ms, id)",
        "CREATE INDEX replays_jobs ON replays (state, submitted_ms)",
        "CREATE TABLE tickets (id TEXT PRIMARY KEY, issued_ms BIGINT NOT NULL)",
    },
};

// Replaces the first " BLOB" only, so a migration statement may hold one such column. The leading
// space is part of the match and of the replacement: "bytes BLOB," becomes "bytes BYTEA,".
std::string InDialect(std::string sql, Dialect dialect) {
  if (dialect == Dialect::Postgresql) {
    if (auto at = sql.find(" BLOB"); at != std::string::npos) {
      sql.replace(at, 5, " BYTEA");
    }
  }
  return sql;
}

// NULL reads as 0, which suits the columns that stay empty until a job is finished. Text that is
// not a number makes std::stoll throw, and that is not a DatabaseError.
std::int64_t Number(const std::optional<std::string>& text) {
  return text ? std::stoll(*text) : 0;
}

// The inverse of StateName. The SQL below spells the same words as literals, so a renamed state
// must change in all these places. An unknown word falls through to Queued.
EntryState StateFrom(const std::string& name) {
  if (name == "verifying")
    return EntryState::Verifying;
  if (name == "counted")
    return EntryState::Counted;
  if (name == "refused")
    return EntryState::Refused;
  if (name == "removed")
    return EntryState::Removed;
  return EntryState::Queued;
}

// EntryFrom reads these by position, so a column added or moved here must be matched by its index
// there. The bytes are left out, so listing a board does not load the replays.
const char* kEntryColumns = "id, state, submitted_ms, name_given, ticket, score, name, speed, live,"
                            " recorded_at, emulated_seconds, counted_ms, reason";

// Expects a row selected with kEntryColumns. Before a job is counted its result columns are NULL
// and come out as zeros and empty strings, so state must be looked at before them. The rank is no
// column; Find and Board fill it in.
Entry EntryFrom(const Row& row) {
  Entry entry;
  entry.id = row[0].value_or("");
  entry.state = StateFrom(row[1].value_or(""));
  entry.submittedMs = Number(row[2]);
  entry.nameGiven = row[3];
  entry.ticket = row[4];
  entry.score = static_cast<std::int32_t>(Number(row[5]));
  entry.name = row[6].value_or("");
  entry.speed = static_cast<int>(Number(row[7]));
  entry.live = Number(row[8]) != 0;
  entry.recordedAt = row[9].value_or("");
  entry.emulatedSeconds = row[10] ? std::stod(*row[10]) : 0.0;
  entry.countedMs = Number(row[11]);
  entry.reason = row[12].value_or("");
  return entry;
}

} // namespace

std::string StateName(EntryState state) {
  switch (state) {
  case EntryState::Queued: return "queued";
  case EntryState::Verifying: return "verifying";
  case EntryState::Counted: return "counted";
  case EntryState::Refused: return "refused";
  case EntryState::Removed: return "removed";
  }
  return "queued";
}

// Runs the check, the statements and the new version number in one transaction, so that the number
// and the tables change together.
void MigrateSchema(Connection& db) {
  InTransaction(db, [&] {
    if (db.dialect() == Dialect::Postgresql) {
      // Two servers starting at once migrate one after the other.
      db.Query("SELECT pg_advisory_xact_lock(7406217)");
    }
    db.Query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const auto rows = db.Query("SELECT MAX(version) FROM schema_version");
    // MAX over an empty table still gives one row, holding NULL, which Number turns into 0: a new
    // database starts at version 0.
    const int version = rows.empty() ? 0 : static_cast<int>(Number(rows[0][0]));
    if (version > kSchemaVersion) {
      throw DatabaseError("the database has schema version " + std::to_string(version) +
                          ", newer than this server's " + std::to_string(kSchemaVersion) +
                          ": it was written by a newer glimmerhunter-server, which is the one "
                          "to run on it");
    }
    // kMigrations[n] leads from version n to n + 1. A new database with kSchemaVersion 1 runs
    // entry 0 and stops. A later version needs its own entry appended together with the raised
    // constant, since the loop indexes the table without a bounds check.
    for (int next = version; next < kSchemaVersion; ++next) {
      for (const std::string& statement : kMigrations[next]) {
        db.Query(InDialect(statement, db.dialect()));
      }
    }
    if (version < kSchemaVersion) {
      // The old number is deleted first, so the table keeps a single row.
      db.Query("DELETE FROM schema_version");
      db.Query("INSERT INTO schema_version (version) VALUES ($1)", {kSchemaVersion});
    }
  });
}

bool Store::Submit(const std::string& id, const std::string& bytes, std::int64_t nowMs,
                   const std::optional<std::string>& nameGiven,
                   const std::optional<std::string>& ticket) {
  // On a conflict nothing is inserted and RETURNING gives no row, which is how a duplicate is
  // told. The first submission's time, name and ticket stand. Refused and removed replays keep
  // their rows, so sending their bytes again does not queue them anew.
  const auto rows =
      db_.Query("INSERT INTO replays (id, state, bytes, submitted_ms, name_given, ticket)"
                " VALUES ($1, 'queued', $2, $3, $4, $5) ON CONFLICT (id) DO NOTHING RETURNING id",
                {id, Parameter::Blob(bytes), static_cast<long long>(nowMs),
                 Parameter(nameGiven, false), Parameter(ticket, false)});
  return !rows.empty();
}

std::optional<Entry> Store::Find(const std::string& id) {
  const auto rows =
      db_.Query(std::string("SELECT ") + kEntryColumns + " FROM replays WHERE id = $1", {id});
  if (rows.empty()) {
    return std::nullopt;
  }
  Entry entry = EntryFrom(rows[0]);
  if (entry.state == EntryState::Counted) {
    // The rank is one more than the number of counted entries ahead on the same speed, by the
    // order Board sorts in: higher score, then earlier counted, then smaller id. With 600 points
    // on one entry and 500 on two, counted at 900 and 1000 ms, the one from 1000 ms has two ahead
    // and ranks 3. The two orders must change together.
    const auto above = db_.Query(
        "SELECT COUNT(*) FROM replays WHERE state = 'counted' AND speed = $1 AND (score > $2 OR"
        " (score = $2 AND (counted_ms < $3 OR (counted_ms = $3 AND id < $4))))",
        {entry.speed, entry.score, static_cast<long long>(entry.countedMs), entry.id});
    entry.rank = Number(above[0][0]) + 1;
  }
  return entry;
}

std::optional<std::string> Store::Bytes(const std::string& id) {
  const auto rows =
      db_.Query("SELECT bytes FROM replays WHERE id = $1 AND state = 'counted'", {id});
  if (rows.empty() || !rows[0][0]) {
    return std::nullopt;
  }
  return rows[0][0];
}

// Choosing and marking the job is one UPDATE. The new token replaces that of a holder whose lease
// ran out, so that holder's later Renew or Finish matches no row. Taken at 100000 ms for 60000 ms,
// a job is open to others from 160001 ms on, the comparison being strict. An abandoned job keeps
// its submitted_ms and so comes before younger ones.
std::optional<Job> Store::TakeJob(const std::string& token, std::int64_t nowMs,
                                  std::int64_t leaseMs) {
  // On PostgreSQL each worker skips the rows another holds locked; on SQLite the write lock,
  // taken at the transaction's start, lets one worker at a time choose.
  const std::string skipLocked =
      db_.dialect() == Dialect::Postgresql ? " FOR UPDATE SKIP LOCKED" : "";
  return InTransaction(db_, [&]() -> std::optional<Job> {
    const auto rows = db_.Query(
        "UPDATE replays SET state = 'verifying', token = $1, lease_until_ms = $2 WHERE id = ("
        "SELECT id FROM replays WHERE state = 'queued' OR (state = 'verifying' AND"
        " lease_until_ms < $3) ORDER BY submitted_ms, id LIMIT 1" +
            skipLocked + ") RETURNING id, bytes, submitted_ms, name_given, ticket",
        {token, static_cast<long long>(nowMs + leaseMs), static_cast<long long>(nowMs)});
    if (rows.empty()) {
      return std::nullopt;
    }
    // The fields are filled by position, so the RETURNING list has to follow the order of Job's
    // members.
    return Job{rows[0][0].value_or(""),
               rows[0][1].value_or(""),
               Number(rows[0][2]),
               rows[0][3],
               rows[0][4],
               token};
  });
}

// Does not test whether the lease has already run out: a late holder still gets it back as long as
// no other worker has taken the job and changed the token.
bool Store::Renew(const std::string& id, const std::string& token, std::int64_t untilMs) {
  return !db_.Query("UPDATE replays SET lease_until_ms = $1 WHERE id = $2 AND token = $3 AND"
                    " state = 'verifying' RETURNING id",
                    {static_cast<long long>(untilMs), id, token})
              .empty();
}

// Both branches demand the token and the verifying state, then clear the token, so a second call
// for the same job changes nothing and returns false. The old lease time may stay in the row, as
// TakeJob looks at it only for jobs being verified.
bool Store::Finish(const std::string& id, const std::string& token, const Outcome& outcome,
                   std::int64_t nowMs) {
  if (outcome.counted) {
    return !db_.Query("UPDATE replays SET state = 'counted', token = NULL, score = $1, name = $2,"
                      " speed = $3, live = $4, recorded_at = $5, emulated_seconds = $6,"
                      " counted_ms = $7 WHERE id = $8 AND token = $9 AND state = 'verifying'"
                      " RETURNING id",
                      {outcome.score, outcome.name, outcome.speed, outcome.live ? 1 : 0,
                       outcome.recordedAt, outcome.emulatedSeconds, static_cast<long long>(nowMs),
                       id, token})
                .empty();
  }
  return !db_.Query("UPDATE replays SET state = 'refused', token = NULL, bytes = NULL,"
                    " reason = $1 WHERE id = $2 AND token = $3 AND state = 'verifying'"
                    " RETURNING id",
                    {outcome.reason, id, token})
              .empty();
}

// The id as last sort key makes the order total, so entries with equal score and time keep their
// places from one page to the next.
std::vector<Entry> Store::Board(const BoardQuery& query) {
  std::vector<Entry> entries;
  const std::string live = query.liveOnly ? " AND live = 1" : "";
  for (const Row& row :
       db_.Query(std::string("SELECT ") + kEntryColumns +
                     " FROM replays WHERE state = 'counted' AND speed = $1" + live +
                     " ORDER BY score DESC, counted_ms, id LIMIT $2 OFFSET $3",
                 {query.speed, static_cast<long long>(query.limit),
                  static_cast<long long>(query.offset)})) {
    entries.push_back(EntryFrom(row));
    // The size is taken after the push: with offset 50 the first entry gets rank 51. With liveOnly
    // the rank counts live entries alone, so it can be smaller than the one Find gives.
    entries.back().rank = query.offset + static_cast<std::int64_t>(entries.size());
  }
  return entries;
}

std::vector<int> Store::Speeds() {
  std::vector<int> speeds;
  for (const Row& row :
       db_.Query("SELECT DISTINCT speed FROM replays WHERE state = 'counted' ORDER BY speed")) {
    speeds.push_back(static_cast<int>(Number(row[0])));
  }
  return speeds;
}

void Store::IssueTicket(const std::string& id, std::int64_t nowMs) {
  db_.Query("INSERT INTO tickets (id, issued_ms) VALUES ($1, $2)",
            {id, static_cast<long long>(nowMs)});
}

// No value means an unknown ticket, which Judge takes as not live rather than as a reason to
// refuse.
std::optional<std::int64_t> Store::TicketIssued(const std::string& id) {
  const auto rows = db_.Query("SELECT issued_ms FROM tickets WHERE id = $1", {id});
  if (rows.empty()) {
    return std::nullopt;
  }
  return Number(rows[0][0]);
}

// The row and its score stay, only the state changes and the bytes go. The id therefore remains
// taken for Submit, while Find still answers with the reason.
bool Store::Remove(const std::string& id, const std::string& reason) {
  return !db_.Query("UPDATE replays SET state = 'removed', bytes = NULL, reason = $1"
                    " WHERE id = $2 AND state = 'counted' RETURNING id",
                    {reason, id})
              .empty();
}

// Sorted as the boards are, one speed after another, but with rank left at 0.
std::vector<Entry> Store::Counted() {
  std::vector<Entry> entries;
  for (const Row& row : db_.Query(std::string("SELECT ") + kEntryColumns +
                                  " FROM replays WHERE state = 'counted'"
                                  " ORDER BY speed, score DESC, counted_ms, id")) {
    entries.push_back(EntryFrom(row));
  }
  return entries;
}

} // namespace gh::server
