/*
 * Opens the program's database at start-up and offers operations that take its lock themselves.
 * Opening goes from directory to legacy move to connection set-up and schema, and a Database
 * exists only once all of that has succeeded. The later operations hold the lock until they
 * return.
 */
#include "store/database.h"

#include <sqlite3.h>

#include <system_error>

#include "store/conversation_store.h"
#include "store/legacy_move.h"
#include "store/schema.h"

namespace tovra::store {

namespace fs = std::filesystem;

namespace {

// NOMUTEX turns off SQLite's own lock on the connection, so callers must go through the Database
// lock. The values add up as 0x2 + 0x4 + 0x40 + 0x8000 = 0x8046.
constexpr int open_flags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(open_flags == 0x8046);

constexpr int busy_timeout_ms = 5000;

Result<Connection> open_connection(const fs::path& database_path) {
  auto connection = Connection::open(database_path, open_flags);
  if (!connection) return connection;
  sqlite3_extended_result_codes(connection->native(), 1);
  // Set before the first statement, so that even the switch to WAL can wait for another process's
  // lock.
  if (sqlite3_busy_timeout(connection->native(), busy_timeout_ms) != SQLITE_OK)
    return error(connection->last_error());
  TOVRA_TRY(connection->execute_batch("PRAGMA journal_mode = WAL;"));
  // SQLite keeps this setting per connection, not in the file, so it is needed at each open.
  TOVRA_TRY(connection->execute_batch("PRAGMA foreign_keys = ON;"));
  TOVRA_TRY(connection->execute_batch(schema_batch));
  TOVRA_TRY(add_missing_message_columns(*connection));
  return connection;
}

}  // namespace

Result<std::unique_ptr<Database>> open_database(const fs::path& app_data_dir) {
  std::error_code failure;
  fs::create_directories(app_data_dir, failure);
  if (failure) return error(failure.message());
  fs::path database_path = app_data_dir / "tovra.db";
  // Must come before the open, which would create a new file at this path.
  move_legacy_database(database_path, find_profile_folder());
  // A failed step returns the Connection by value out of scope, which closes it.
  auto connection = open_connection(database_path);
  if (!connection) return std::move(connection).take_error();
  return std::make_unique<Database>(std::move(connection).value());
}

Result<std::vector<std::string>> referenced_image_paths(Database& db) {
  auto connection = db.lock();
  if (!connection) return std::move(connection).take_error();
  return referenced_image_paths(**connection);
}

Result<void> write_onboarding_complete(Database& db) {
  auto connection = db.lock();
  if (!connection) return error("db lock poisoned: " + connection.error());
  // The lambda gathers failures of prepare, bind and run so that one place adds the prefix.
  auto written = [&]() -> Result<void> {
    auto statement = (*connection)
                         ->prepare(
                             "INSERT INTO app_config (key, value) VALUES (?1, ?2)\n"
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!statement) return std::move(statement).take_error();
    TOVRA_TRY(statement->bind(1, std::string_view("onboarding_stage")));
    TOVRA_TRY(statement->bind(2, std::string_view("complete")));
    return statement->run();
  }();
  if (!written) return error("db write failed: " + written.error());
  return success();
}

}  // namespace tovra::store
