// Database: the one SQLite connection of the program behind a lock that records poisoning (a
// holder that left by an exception marks it for the rest of the process). Thread-safe: every use
// of the connection holds the lock for its whole operation. `open_database` runs once at start-up.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/connection.h"
#include "util/guarded.h"
#include "util/result.h"

namespace tovra::store {

class Database {
 public:
  using Lock = Guarded<Connection>::Lock;

  explicit Database(Connection connection) : connection_(std::move(connection)) {}

  // The connection, or "poisoned lock: another task failed inside".
  Result<Lock> lock() { return connection_.lock(); }

 private:
  Guarded<Connection> connection_;
};

// Creates the directory, moves a legacy database from `$HOME/.tovra` once, opens `tovra.db`
// (WAL, foreign keys, busy time-out 5000 ms) and brings its schema up to date. On failure the
// connection is closed and the file system's or SQLite's description returned.
Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& app_data_dir);

// Every image path that a stored message refers to (for the orphan sweep); takes the lock.
Result<std::vector<std::string>> referenced_image_paths(Database& db);

// Records that onboarding finished; fails with "db lock poisoned: " or "db write failed: "
// followed by the cause.
Result<void> write_onboarding_complete(Database& db);

}  // namespace tovra::store
