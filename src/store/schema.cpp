/*
 * Holds the base schema as one SQL string and adds two further columns to `messages` after
 * inspecting the table. The batch does not list those columns, so add_missing_message_columns has
 * work to do on a new database too, and must run after the batch because ALTER TABLE needs an
 * existing table. Running both again changes nothing.
 */
#include "store/schema.h"

namespace tovra::store {

// SQLite carries out the ON DELETE CASCADE only on a connection with foreign keys enabled.
const char* const schema_batch =
    "CREATE TABLE IF NOT EXISTS conversations (  id TEXT PRIMARY KEY, title TEXT, model TEXT NOT "
    "NULL,  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, meta TEXT);"
    "CREATE TABLE IF NOT EXISTS messages (  id TEXT PRIMARY KEY,  conversation_id TEXT NOT NULL "
    "REFERENCES conversations(id) ON DELETE CASCADE,  role TEXT NOT NULL, content TEXT NOT NULL, "
    "quoted_text TEXT,  created_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_messages_conversation  ON messages(conversation_id, "
    "created_at);"
    "CREATE INDEX IF NOT EXISTS idx_conversations_updated  ON conversations(updated_at DESC);"
    "CREATE TABLE IF NOT EXISTS app_config (  key TEXT PRIMARY KEY, value TEXT NOT NULL);";

namespace {

// Whether `messages` has a column named exactly `name`. Rows whose name is not text are passed
// over; a failing step ends the scan with the names seen so far.
Result<bool> has_message_column(Connection& connection, const std::string& name) {
  // Yields one row per column of the table, with the column's name at index 1.
  auto columns = connection.prepare("PRAGMA table_info(messages)");
  if (!columns) return std::move(columns).take_error();
  for (;;) {
    auto row = columns->step();
    if (!row || !*row) return false;
    if (auto column = columns->text(1); column && *column == name) return true;
  }
}

Result<void> add_column_if_missing(Connection& connection, const std::string& name) {
  auto present = has_message_column(connection, name);
  if (!present) return std::move(present).take_error();
  if (*present) return success();
  // SQLite cannot bind an identifier as a parameter, so the name is joined into the statement;
  // callers pass fixed names. Existing rows read NULL in the new column.
  return connection.execute_batch("ALTER TABLE messages ADD COLUMN " + name + " TEXT;");
}

}  // namespace

Result<void> add_missing_message_columns(Connection& connection) {
  TOVRA_TRY(add_column_if_missing(connection, "image_paths"));
  return add_column_if_missing(connection, "thinking_content");
}

}  // namespace tovra::store
