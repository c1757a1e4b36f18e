// The statements of the conversation store, each sent exactly as written, with bound parameters
// only. Every operation works on a connection whose Database lock the caller holds for the whole
// call; none takes a lock itself. Failures carry SQLite's message (or the row reader's).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/connection.h"
#include "store/records.h"
#include "util/result.h"

namespace tovra::store {

// The listing statements, exact (the benchmark runs them bare to compare). A search is the
// whole title against the whole search text, both with ASCII letters in lower case: LIKE would
// stop at a NUL in either and refuses patterns past 50,000 bytes.
inline constexpr const char* list_all_sql =
    "SELECT c.id, c.title, c.model, c.updated_at,\n"
    "                        (SELECT COUNT(*) FROM messages m WHERE m.conversation_id = c.id)\n"
    "                 FROM conversations c\n"
    "                 ORDER BY c.updated_at DESC";

inline constexpr const char* list_matching_sql =
    "SELECT c.id, c.title, c.model, c.updated_at,\n"
    "                        (SELECT COUNT(*) FROM messages m WHERE m.conversation_id = c.id)\n"
    "                 FROM conversations c\n"
    "                 WHERE instr(lower(c.title), lower(?1)) > 0\n"
    "                 ORDER BY c.updated_at DESC";

// Inserts the message under a new id and created_at (those of `message` are not read), then moves
// the conversation's updated_at to its created_at (not one transaction: a failed update leaves
// the message). Returns the new message's id.
Result<std::string> insert_message(Connection& connection, const std::string& conversation_id,
                                   const StoredMessage& message);

// Returns the new conversation's id; created_at and updated_at are the same instant.
Result<std::string> insert_conversation(Connection& connection,
                                        const std::optional<std::string>& title,
                                        const std::string& model);

// Stores every message under a new id, all with one created_at, and moves updated_at, in one
// deferred transaction: all or none of the messages are stored.
Result<void> save_messages_transaction(Connection& connection, const std::string& conversation_id,
                                       const std::vector<StoredMessage>& messages);

// Oldest first; equal created_at in insertion order.
Result<std::vector<StoredMessage>> load_messages_query(Connection& connection,
                                                       const std::string& conversation_id);

// Newest first; a search that is absent or blank lists everything, otherwise it is matched
// literally (ASCII letters without regard to case) as a substring of the title.
Result<std::vector<ConversationSummary>> list_conversation_summaries(
    Connection& connection, const std::optional<std::string>& search);

// The paths of every message's image paths text, rows in SQLite's order.
Result<std::vector<std::string>> referenced_image_paths(Connection& connection);

Result<void> update_conversation_title(Connection& connection, const std::string& conversation_id,
                                       const std::string& title);

// The conversation's messages go with it (foreign key cascade).
Result<void> delete_conversation_row(Connection& connection, const std::string& conversation_id);

}  // namespace tovra::store
