// Connection and Statement: RAII wrappers of one SQLite connection and its prepared statements.
// Every failure is a Result whose text is SQLite's own message, or the wrapper's description of a
// row value of the wrong type. Not thread-safe: the Database lock serialises all use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tovra::store {

class Statement;

class Connection {
 public:
  Connection() = default;  // no connection; only a moved-from or placeholder value

  // Opens `path` with the given SQLite open flags; the handle is closed again on failure.
  static Result<Connection> open(const std::filesystem::path& path, int flags);

  // Runs every statement of `sql` in turn; rows they return are ignored.
  Result<void> execute_batch(const std::string& sql);
  // Prepares exactly the text `sql` (one statement).
  Result<Statement> prepare(std::string_view sql);

  // The message of the most recent failure on this connection.
  std::string last_error() const;
  sqlite3* native() const { return handle_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* handle) const;
  };
  explicit Connection(std::unique_ptr<sqlite3, Closer> handle) : handle_(std::move(handle)) {}
  std::unique_ptr<sqlite3, Closer> handle_;
};

// One prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, const std::optional<std::string>& text);  // none binds NULL
  Result<void> bind(int index, std::int64_t value);

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until done (for statements that return no rows).
  Result<void> run();
  // Makes the statement ready to run again; bound values stay until bound anew.
  Result<void> reset();

  // Readers of the current row; a value of another type (or NULL where text is required) fails.
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<std::int64_t> integer(int column) const;

 private:
  friend class Connection;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  Statement(sqlite3* connection, sqlite3_stmt* statement)
      : connection_(connection), handle_(statement) {}
  Error bind_error() const;
  Error wrong_type(int column) const;

  sqlite3* connection_;
  std::unique_ptr<sqlite3_stmt, Finalizer> handle_;
};

}  // namespace tovra::store
