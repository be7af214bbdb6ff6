// The scoreboard's database: SQLite in a file, or a PostgreSQL server, behind one small interface.
// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gh::server {

// A statement that failed. Every failure of the database (lost, full, locked too long) is
// one of these; the server answers 503 and tries again with the next request.
class DatabaseError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A statement's parameter: text, a blob (bytes), or NULL.
struct Parameter {
  std::optional<std::string> value;
  bool blob = false;
  static Parameter Blob(std::string bytes) { return {std::move(bytes), true}; }
  Parameter(std::nullopt_t) {}
  Parameter(std::string text) : value(std::move(text)) {}
  Parameter(const char* text) : value(std::string(text)) {}
  Parameter(long long number) : value(std::to_string(number)) {}
  Parameter(int number) : value(std::to_string(number)) {}
  Parameter(double number) : value(std::to_string(number)) {}
  Parameter(std::optional<std::string> text, bool isBlob) : value(std::move(text)), blob(isBlob) {}
};

// A row of a result, each column as text (blobs as their bytes), NULL as none.
using Row = std::vector<std::optional<std::string>>;

enum class Dialect { Sqlite, Postgresql };

// One connection. Statements are written once for both dialects: parameters are $1, $2, ...
// (SQLite takes them as named ones), and what differs is asked of dialect().
class Connection {
public:
  virtual ~Connection() = default;
  virtual std::vector<Row> Query(std::string_view sql,
                                 const std::vector<Parameter>& parameters = {}) = 0;
  // A transaction that writes: on SQLite it takes the write lock at once.
  virtual void Begin() = 0;
  virtual Dialect dialect() const = 0;
  // True once the connection has failed in a way that makes it worth dropping.
  virtual bool broken() const = 0;
};

// "postgresql://..." (or "postgres://...") for a PostgreSQL server, anything else a SQLite file.
std::unique_ptr<Connection> Connect(const std::string& where);
bool IsPostgresql(const std::string& where);

// The connections the threads share: one taken for each piece of work, and given back; a broken
// one is dropped and the next take connects anew, so service resumes when the database does.
class ConnectionPool {
public:
  explicit ConnectionPool(std::string where) : where_(std::move(where)) {}

  class Lease {
  public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
        : pool_(pool), connection_(std::move(connection)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.GiveBack(std::move(connection_)); }
    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }

  private:
    ConnectionPool& pool_;
    std::unique_ptr<Connection> connection_;
  };

  Lease Take();
  const std::string& where() const { return where_; }

private:
  void GiveBack(std::unique_ptr<Connection> connection);

  std::string where_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

// Runs work in a transaction (Begin, then COMMIT), rolled back when it throws.
template <typename Work> auto InTransaction(Connection& connection, Work work) {
  connection.Begin();
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      connection.Query("COMMIT");
    } else {
      auto result = work();
      connection.Query("COMMIT");
      return result;
    }
  } catch (...) {
    try {
      connection.Query("ROLLBACK");
    } catch (const DatabaseError&) {
    }
    throw;
  }
}

} // namespace gh::server
