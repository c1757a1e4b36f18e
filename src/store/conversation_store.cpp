/*
 * Stores and reads conversations and their messages through prepared statements on a connection
 * the caller has locked. Writes make the ids and times here, bind them with the caller's values
 * and run the statement; adding messages also moves the conversation's updated_at. Reads step a
 * query and turn each row into a record through the column numbers below, giving up at the first
 * bad row. The SQL texts and the enums depend on each other's order, so they must change together.
 */
#include "store/conversation_store.h"

#include "store/record_identity.h"
#include "store/record_rules.h"

namespace tovra::store {

namespace {

constexpr const char* insert_message_sql =
    "INSERT INTO messages (id, conversation_id, role, content, quoted_text, image_paths, "
    "thinking_content, created_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// The same insert as insert_message_sql but for the spaces before VALUES. bind_message serves
// both, so their parameters must stay in step.
constexpr const char* batch_insert_message_sql =
    "INSERT INTO messages (id, conversation_id, role, content, quoted_text, image_paths, "
    "thinking_content, created_at)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

constexpr const char* touch_conversation_sql =
    "UPDATE conversations SET updated_at = ?1 WHERE id = ?2";

constexpr const char* insert_conversation_sql =
    "INSERT INTO conversations (id, title, model, created_at, updated_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5)";

constexpr const char* load_messages_sql =
    "SELECT id, role, content, quoted_text, image_paths, thinking_content, created_at\n"
    "         FROM messages\n"
    "         WHERE conversation_id = ?1\n"
    "         ORDER BY created_at ASC";

// Leaving out NULL here lets the reader use text(), which refuses NULL.
constexpr const char* referenced_image_paths_sql =
    "SELECT image_paths FROM messages WHERE image_paths IS NOT NULL";

constexpr const char* update_title_sql =
    "UPDATE conversations SET title = ?1, updated_at = ?2 WHERE id = ?3";

constexpr const char* delete_conversation_sql = "DELETE FROM conversations WHERE id = ?1";

// The parameters of the two message inserts and the columns of load_messages_sql, in the order
// their statements name them.
namespace insert_parameter {
// Starts at 1, as SQLite numbers parameters, so created_at comes to 8 and matches ?8.
enum : int {
  id = 1,
  conversation_id,
  role,
  content,
  quoted_text,
  image_paths,
  thinking_content,
  created_at
};
}  // namespace insert_parameter

namespace message_column {
// Starts at 0, as SQLite numbers columns, and has no conversation_id because the query does not
// select it. So content is 2 here but 4 among the insert parameters.
enum : int { id, role, content, quoted_text, image_paths, thinking_content, created_at };
}  // namespace message_column

namespace summary_column {
// Follows the SELECT lists of both list_all_sql and list_matching_sql; message_count is the COUNT
// subquery, at column 4.
enum : int { id, title, model, updated_at, message_count };
}  // namespace summary_column

// The id and time come as arguments, and the fields of the same name in `message` are left unread.
// Required strings are wrapped in string_view because a plain std::string fits the optional
// overload of bind equally well and the call would be ambiguous. The optional fields go in as they
// are, so an absent one is stored as NULL.
Result<void> bind_message(Statement& insert, const std::string& id,
                          const std::string& conversation_id, const StoredMessage& message,
                          std::int64_t created_at) {
  namespace p = insert_parameter;
  TOVRA_TRY(insert.bind(p::id, std::string_view(id)));
  TOVRA_TRY(insert.bind(p::conversation_id, std::string_view(conversation_id)));
  TOVRA_TRY(insert.bind(p::role, std::string_view(message.role)));
  TOVRA_TRY(insert.bind(p::content, std::string_view(message.content)));
  TOVRA_TRY(insert.bind(p::quoted_text, message.quoted_text));
  TOVRA_TRY(insert.bind(p::image_paths, message.image_paths));
  TOVRA_TRY(insert.bind(p::thinking_content, message.thinking_content));
  return insert.bind(p::created_at, created_at);
}

// Reads one column of the current row into `field`.
Result<void> read_column(const Statement& row, int column, std::string& field) {
  auto value = row.text(column);
  if (!value) return std::move(value).take_error();
  field = std::move(value).value();
  return success();
}

// The type of the field picks the overload: NULL becomes an empty optional here, while a plain
// string field makes it an error.
Result<void> read_column(const Statement& row, int column, std::optional<std::string>& field) {
  auto value = row.optional_text(column);
  if (!value) return std::move(value).take_error();
  field = std::move(value).value();
  return success();
}

Result<void> read_column(const Statement& row, int column, std::int64_t& field) {
  auto value = row.integer(column);
  if (!value) return std::move(value).take_error();
  field = *value;
  return success();
}

// An id that matches no row changes nothing and still counts as success, since run() reports only
// SQLite errors.
Result<void> touch_conversation(Connection& connection, const std::string& conversation_id,
                                std::int64_t updated_at) {
  auto update = connection.prepare(touch_conversation_sql);
  if (!update) return std::move(update).take_error();
  TOVRA_TRY(update->bind(1, updated_at));
  TOVRA_TRY(update->bind(2, std::string_view(conversation_id)));
  return update->run();
}

// Steps 3 to 5 of the batch save, inside the open transaction.
Result<void> insert_batch(Connection& connection, const std::string& conversation_id,
                          const std::vector<StoredMessage>& messages, std::int64_t created_at) {
  {
    auto insert = connection.prepare(batch_insert_message_sql);
    if (!insert) return std::move(insert).take_error();
    // With no messages the loop does nothing and the conversation's updated_at still moves.
    for (const StoredMessage& message : messages) {
      // The previous pass left the statement finished but not reset, and SQLite refuses new
      // bindings in that state. On the first pass the reset has no effect.
      TOVRA_TRY(insert->reset());
      TOVRA_TRY(bind_message(*insert, new_record_id(), conversation_id, message, created_at));
      TOVRA_TRY(insert->run());
    }
  }
  return touch_conversation(connection, conversation_id, created_at);
}

Result<StoredMessage> stored_message_from_row(const Statement& row) {
  namespace c = message_column;
  StoredMessage message;
  TOVRA_TRY(read_column(row, c::id, message.id));
  TOVRA_TRY(read_column(row, c::role, message.role));
  TOVRA_TRY(read_column(row, c::content, message.content));
  TOVRA_TRY(read_column(row, c::quoted_text, message.quoted_text));
  TOVRA_TRY(read_column(row, c::image_paths, message.image_paths));
  TOVRA_TRY(read_column(row, c::thinking_content, message.thinking_content));
  TOVRA_TRY(read_column(row, c::created_at, message.created_at));
  return message;
}

Result<ConversationSummary> summary_from_row(const Statement& row) {
  namespace c = summary_column;
  ConversationSummary summary;
  TOVRA_TRY(read_column(row, c::id, summary.id));
  TOVRA_TRY(read_column(row, c::title, summary.title));
  TOVRA_TRY(read_column(row, c::model, summary.model));
  TOVRA_TRY(read_column(row, c::updated_at, summary.updated_at));
  // COUNT(*) gives 0 rather than NULL for a conversation without messages, so the integer reader
  // accepts it.
  TOVRA_TRY(read_column(row, c::message_count, summary.message_count));
  return summary;
}

// Steps `query` to the end, turning each row into a record; the first bad row fails it all.
template <class Record, class FromRow>
Result<std::vector<Record>> collect_rows(Statement& query, FromRow from_row) {
  // No rows gives an empty vector. On a failure the records gathered so far are dropped, so a
  // caller never gets a partial list.
  std::vector<Record> records;
  for (;;) {
    auto row = query.step();
    if (!row) return std::move(row).take_error();
    if (!*row) return records;
    // `from_row` reads the row the query stands on and must not step it, or a row would be
    // skipped.
    auto record = from_row(query);
    if (!record) return std::move(record).take_error();
    records.push_back(std::move(record).value());
  }
}

}  // namespace

Result<std::string> insert_message(Connection& connection, const std::string& conversation_id,
                                   const StoredMessage& message) {
  std::string id = new_record_id();
  // Read once, so that the message and its conversation get the same time.
  std::int64_t created_at = now_millis();
  {
    auto insert = connection.prepare(insert_message_sql);
    if (!insert) return std::move(insert).take_error();
    TOVRA_TRY(bind_message(*insert, id, conversation_id, message, created_at));
    TOVRA_TRY(insert->run());
  }
  TOVRA_TRY(touch_conversation(connection, conversation_id, created_at));
  return id;
}

Result<std::string> insert_conversation(Connection& connection,
                                        const std::optional<std::string>& title,
                                        const std::string& model) {
  std::string id = new_record_id();
  std::int64_t now = now_millis();
  auto insert = connection.prepare(insert_conversation_sql);
  if (!insert) return std::move(insert).take_error();
  TOVRA_TRY(insert->bind(1, std::string_view(id)));
  // An absent title is stored as NULL, which list_matching_sql never matches.
  TOVRA_TRY(insert->bind(2, title));
  TOVRA_TRY(insert->bind(3, std::string_view(model)));
  TOVRA_TRY(insert->bind(4, now));
  TOVRA_TRY(insert->bind(5, now));
  TOVRA_TRY(insert->run());
  return id;
}

Result<void> save_messages_transaction(Connection& connection, const std::string& conversation_id,
                                       const std::vector<StoredMessage>& messages) {
  // Fails if a transaction is already open on this connection, so this must not be called from
  // inside another one. DEFERRED takes no database lock until a statement needs it.
  TOVRA_TRY(connection.execute_batch("BEGIN DEFERRED"));
  auto stored = insert_batch(connection, conversation_id, messages, now_millis());
  // `stored` now holds the outcome of the commit. A commit that fails, for instance because the
  // database is busy, can leave the transaction open, so the rollback below covers that case too.
  if (stored) stored = connection.execute_batch("COMMIT");
  if (!stored) {
    // The failure being reported is the statement's; a failed rollback adds nothing to it.
    (void)connection.execute_batch("ROLLBACK");
  }
  return stored;
}

Result<std::vector<StoredMessage>> load_messages_query(Connection& connection,
                                                       const std::string& conversation_id) {
  auto query = connection.prepare(load_messages_sql);
  if (!query) return std::move(query).take_error();
  TOVRA_TRY(query->bind(1, std::string_view(conversation_id)));
  // An unknown conversation gives an empty list, not an error.
  return collect_rows<StoredMessage>(*query, stored_message_from_row);
}

Result<std::vector<ConversationSummary>> list_conversation_summaries(
    Connection& connection, const std::optional<std::string>& search) {
  // One flag picks the statement and decides whether to bind, because list_all_sql has no
  // parameter and binding one would fail. Searching "PLAN" finds "Trip Planning": both are
  // lowered, and instr returns 6, which is above 0.
  bool searching = search_applies(search);
  auto query = connection.prepare(searching ? list_matching_sql : list_all_sql);
  if (!query) return std::move(query).take_error();
  if (searching) TOVRA_TRY(query->bind(1, std::string_view(*search)));
  return collect_rows<ConversationSummary>(*query, summary_from_row);
}

Result<std::vector<std::string>> referenced_image_paths(Connection& connection) {
  auto query = connection.prepare(referenced_image_paths_sql);
  if (!query) return std::move(query).take_error();
  std::vector<std::string> paths;
  for (;;) {
    auto row = query->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return paths;
    auto text = query->text(0);
    if (!text) return std::move(text).take_error();
    // One row can give several paths. Repeats are kept, so a path used by two messages appears
    // twice.
    for (std::string& path : parse_image_paths(*text)) paths.push_back(std::move(path));
  }
}

Result<void> update_conversation_title(Connection& connection, const std::string& conversation_id,
                                       const std::string& title) {
  auto update = connection.prepare(update_title_sql);
  if (!update) return std::move(update).take_error();
  TOVRA_TRY(update->bind(1, std::string_view(title)));
  // A rename also moves updated_at, which brings the conversation to the front of the listing.
  TOVRA_TRY(update->bind(2, now_millis()));
  TOVRA_TRY(update->bind(3, std::string_view(conversation_id)));
  return update->run();
}

Result<void> delete_conversation_row(Connection& connection, const std::string& conversation_id) {
  auto remove = connection.prepare(delete_conversation_sql);
  if (!remove) return std::move(remove).take_error();
  // The cascade to messages works only while foreign keys are switched on for this connection,
  // which open_connection does. An unknown id deletes nothing and succeeds.
  TOVRA_TRY(remove->bind(1, std::string_view(conversation_id)));
  return remove->run();
}

}  // namespace tovra::store
