// The two databases' connections: SQLite through its C library, PostgreSQL through libpq.
// SPDX-License-Identifier: MIT
#include "server/Database.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>

namespace gh::server {
namespace {

// How long a SQLite connection waits for another's write lock before the statement fails.
constexpr int kSqliteBusyMilliseconds = 10000;
// PostgreSQL's type number of bytea, whose text form is hexadecimal.
constexpr Oid kByteaType = 17;

class SqliteConnection : public Connection {
public:
  explicit SqliteConnection(const std::string& file) {
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one
    // connection at the same time.
    const int opened =
        sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
      // The message belongs to the handle, so it is copied before the close. Without a handle, the
      // result code alone supplies the text.
      const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
      sqlite3_close(db_);
      db_ = nullptr;
      throw DatabaseError("cannot open the database " + file + ": " + why);
    }
    sqlite3_busy_timeout(db_, kSqliteBusyMilliseconds);
    // One writer at a time beside any number of readers, each transaction whole after a crash.
    Query("PRAGMA journal_mode=WAL", {});
    // In WAL mode, FULL flushes the log at each commit, so a committed transaction also outlasts a
    // power loss.
    Query("PRAGMA synchronous=FULL", {});
  }
  ~SqliteConnection() override { sqlite3_close(db_); }

  std::vector<Row> Query(std::string_view sql, const std::vector<Parameter>& parameters) override {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK) {
      Fail("cannot prepare a statement");
    }
    // Releases the statement on return and on a throw alike. Fail has copied the error text by the
    // time unwinding gets here.
    struct Finalize {
      sqlite3_stmt* statement;
      ~Finalize() { sqlite3_finalize(statement); }
    } finalize{statement};
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      // SQLite treats "$1" as a name, not a position, so the index is looked up. Index 0 means the
      // statement does not mention this parameter, and it is skipped.
      const std::string name = "$" + std::to_string(i + 1);
      const int index = sqlite3_bind_parameter_index(statement, name.c_str());
      if (index == 0) {
        continue;
      }
      const Parameter& parameter = parameters[i];
      if (!parameter.value) {
        sqlite3_bind_null(statement, index);
      } else if (parameter.blob) {
        sqlite3_bind_blob64(statement, index, parameter.value->data(), parameter.value->size(),
                            SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_text64(statement, index, parameter.value->data(), parameter.value->size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8);
      }
    }
    std::vector<Row> rows;
    for (;;) {
      const int step = sqlite3_step(statement);
      if (step == SQLITE_DONE) {
        return rows;
      }
      // An error after some rows drops those rows: the caller gets the whole result or an
      // exception.
      if (step != SQLITE_ROW) {
        Fail("a statement failed");
      }
      Row row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
          row.emplace_back();
        } else if (sqlite3_column_type(statement, column) == SQLITE_BLOB) {
          const void* bytes = sqlite3_column_blob(statement, column);
          // The byte count is asked for after the pointer, since fetching a column may convert it
          // and change its length. Passing the count keeps zero bytes inside the value.
          row.emplace_back(std::string(static_cast<const char*>(bytes),
                                       sqlite3_column_bytes(statement, column)));
        } else {
          const unsigned char* text = sqlite3_column_text(statement, column);
          row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                       sqlite3_column_bytes(statement, column)));
        }
      }
      rows.push_back(std::move(row));
    }
  }

  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
  // not at a later write, when a transaction that began by reading could be refused.
  void Begin() override { Query("BEGIN IMMEDIATE", {}); }
  Dialect dialect() const override { return Dialect::Sqlite; }
  bool broken() const override { return false; }

private:
  // Must directly follow the failing call, as a later call on the handle replaces the message.
  [[noreturn]] void Fail(const std::string& what) {
    throw DatabaseError(what + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db_ = nullptr;
};

std::string FromHex(const char* text, int length) {
  // Setting bit 0x20 folds capitals to small letters, so 'A' and 'a' both give 10. The text "\x4a"
  // becomes 4 << 4 | 10, the single byte 4Ah.
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string bytes;
  // "\x" and two digits a byte.
  for (int i = 2; i + 1 < length; i += 2) {
    bytes.push_back(static_cast<char>(digit(text[i]) << 4 | digit(text[i + 1])));
  }
  return bytes;
}

// Gives the same Query contract over libpq, with the statement's $1, $2 taken by position.
class PostgresqlConnection : public Connection {
public:
  explicit PostgresqlConnection(const std::string& uri) : db_(PQconnectdb(uri.c_str())) {
    if (PQstatus(db_) != CONNECTION_OK) {
      // A failed connection still has an object to free, and the message lives in it, so it is
      // copied before PQfinish.
      const std::string why = PQerrorMessage(db_);
      PQfinish(db_);
      db_ = nullptr;
      throw DatabaseError("cannot connect to the database: " + Trimmed(why));
    }
    // Drops server notices, which libpq would otherwise print to stderr.
    PQsetNoticeProcessor(
        db_, [](void*, const char*) {}, nullptr);
  }
  ~PostgresqlConnection() override { PQfinish(db_); }

  std::vector<Row> Query(std::string_view sql, const std::vector<Parameter>& parameters) override {
    // Three parallel arrays, one entry per parameter; the pointers lead into parameters, which
    // outlives the call. A null pointer sends NULL, and format 1 marks raw bytes, for which libpq
    // uses the length.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Parameter& parameter : parameters) {
      values.push_back(parameter.value ? parameter.value->data() : nullptr);
      lengths.push_back(parameter.value ? static_cast<int>(parameter.value->size()) : 0);
      formats.push_back(parameter.blob ? 1 : 0);
    }
    // libpq needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    // The null type list leaves the server to infer the types; the final 0 asks for results as
    // text, which is why bytea needs FromHex below.
    PGresult* result = PQexecParams(db_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), lengths.data(), formats.data(), 0);
    struct Clear {
      PGresult* result;
      ~Clear() { PQclear(result); }
    } clear{result};
    const ExecStatusType status = PQresultStatus(result);
    // COMMAND_OK is a statement that returns no rows; it passes through the loops below and gives
    // an empty list.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      throw DatabaseError("a statement failed: " + Trimmed(PQerrorMessage(db_)));
    }
    std::vector<Row> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
      Row row;
      for (int c = 0; c < PQnfields(result); ++c) {
        if (PQgetisnull(result, r, c)) {
          row.emplace_back();
        } else if (PQftype(result, c) == kByteaType) {
          row.emplace_back(FromHex(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
        } else {
          row.emplace_back(std::string(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void Begin() override { Query("BEGIN", {}); }
  Dialect dialect() const override { return Dialect::Postgresql; }
  bool broken() const override { return PQstatus(db_) != CONNECTION_OK; }

private:
  static std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
      text.pop_back();
    }
    return text;
  }

  PGconn* db_ = nullptr;
};

} // namespace

// Case matters in the prefix, and whatever does not match is opened as a SQLite file name.
bool IsPostgresql(const std::string& where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::unique_ptr<Connection> Connect(const std::string& where) {
  if (IsPostgresql(where)) {
    return std::make_unique<PostgresqlConnection>(where);
  }
  return std::make_unique<SqliteConnection>(where);
}

// Reuses the connection given back last, or opens a new one when none is idle. Connecting happens
// after the lock's block ends, so a slow connect does not hold up other threads.
ConnectionPool::Lease ConnectionPool::Take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Connection> connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(connection));
    }
  }
  return Lease(*this, Connect(where_));
}

void ConnectionPool::GiveBack(std::unique_ptr<Connection> connection) {
  // A broken connection is closed as the parameter goes out of scope, so a later Take cannot hand
  // it out again.
  if (!connection || connection->broken()) {
    return;
  }
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(connection));
}

} // namespace gh::server
