/*
 * Wraps SQLite handles so that they close themselves and turns status codes into results. A
 * Connection prepares a Statement, which is then bound, stepped and read; to run it again it must
 * be reset first. The Statement keeps the raw connection pointer only to fetch error messages, so
 * these must be read before another call on that connection replaces them.
 */
#include "store/connection.h"

#include <sqlite3.h>

namespace tovra::store {

void Connection::Closer::operator()(sqlite3* handle) const {
  // The v2 close waits for statements not yet finalised, so a Statement that outlives its
  // Connection still has a valid connection pointer.
  sqlite3_close_v2(handle);
}

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  const std::string& name = path.native();
  // SQLite takes a C string and would stop at the NUL, opening a different file from the one
  // named.
  if (name.find('\0') != std::string::npos)
    return error("database path contains a NUL character: " + path.string());
  sqlite3* raw = nullptr;
  int status = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  // Owned before the status is checked: a failed open usually still gives a handle, which holds
  // the message and must be closed. It is null when SQLite had no memory for it.
  std::unique_ptr<sqlite3, Closer> handle(raw);
  if (status != SQLITE_OK) {
    if (!handle) return error(sqlite3_errstr(status));
    return error(sqlite3_errmsg(handle.get()));
  }
  return Connection(std::move(handle));
}

std::string Connection::last_error() const {
  return handle_ ? sqlite3_errmsg(handle_.get()) : "no database connection";
}

Result<void> Connection::execute_batch(const std::string& sql) {
  char* message = nullptr;
  int status = sqlite3_exec(handle_.get(), sql.c_str(), nullptr, nullptr, &message);
  if (status == SQLITE_OK) return success();
  // SQLite allocated the message, so it is copied before being freed. Freeing null does nothing.
  std::string text = message ? message : sqlite3_errstr(status);
  sqlite3_free(message);
  return error(std::move(text));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  int status =
      sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(handle_.get(), raw);
  if (status != SQLITE_OK) return error(last_error());
  // Empty text or a lone comment prepares without an error but gives no statement.
  if (!raw) return error("not a statement: " + std::string(sql));
  return statement;
}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

Error Statement::bind_error() const {
  return error(sqlite3_errmsg(connection_));
}

Result<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may be gone before the step. The
  // explicit size keeps embedded NULs.
  if (sqlite3_bind_text64(handle_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK)
    return bind_error();
  return success();
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text) {
  if (text) return bind(index, std::string_view(*text));
  if (sqlite3_bind_null(handle_.get(), index) != SQLITE_OK) return bind_error();
  return success();
}

Result<void> Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(handle_.get(), index, value) != SQLITE_OK) return bind_error();
  return success();
}

Result<bool> Statement::step() {
  int status = sqlite3_step(handle_.get());
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  return error(sqlite3_errmsg(connection_));
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).take_error();
    if (!*row) return success();
  }
}

Result<void> Statement::reset() {
  // After a failed step, reset returns that step's error again, so an error here need not be a new
  // one.
  if (sqlite3_reset(handle_.get()) != SQLITE_OK) return error(sqlite3_errmsg(connection_));
  return success();
}

namespace {
const char* type_name(int type) {
  switch (type) {
    case SQLITE_NULL:
      return "Null";
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    default:
      return "Blob";
  }
}
}  // namespace

Error Statement::wrong_type(int column) const {
  const char* name = sqlite3_column_name(handle_.get(), column);
  // A NULL in column 2 named content gives "Invalid column type Null at index: 2, name: content".
  return error(std::string("Invalid column type ") +
               type_name(sqlite3_column_type(handle_.get(), column)) +
               " at index: " + std::to_string(column) + ", name: " + (name ? name : ""));
}

Result<std::string> Statement::text(int column) const {
  // Checked before reading, because SQLite would otherwise convert a number to text without
  // complaint.
  if (sqlite3_column_type(handle_.get(), column) != SQLITE_TEXT) return wrong_type(column);
  const auto* bytes = sqlite3_column_text(handle_.get(), column);
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), column));
  // Copied because SQLite's buffer lasts only until the next step, reset or finalise.
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (sqlite3_column_type(handle_.get(), column) == SQLITE_NULL)
    return std::optional<std::string>();
  auto value = text(column);
  if (!value) return std::move(value).take_error();
  return std::optional<std::string>(std::move(value).value());
}

Result<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(handle_.get(), column) != SQLITE_INTEGER) return wrong_type(column);
  return static_cast<std::int64_t>(sqlite3_column_int64(handle_.get(), column));
}

}  // namespace tovra::store
