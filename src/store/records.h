// The records the store exchanges with the page: SaveMessagePayload (read from the page's JSON),
// StoredMessage, ConversationSummary and the save answer (written as JSON objects with snake_case
// keys in a fixed order, absent values as null). Plain values; thread-safe as values are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace tovra::store {

struct SaveMessagePayload {
  std::string role;
  std::string content;
  std::optional<std::string> quoted_text;
  std::optional<std::vector<std::string>> image_paths;
  std::optional<std::string> thinking_content;
};

struct StoredMessage {
  std::string id;
  std::string role;
  std::string content;
  std::optional<std::string> quoted_text;
  std::optional<std::string> image_paths;  // the stored JSON array text, unparsed
  std::optional<std::string> thinking_content;
  std::int64_t created_at = 0;
};

struct ConversationSummary {
  std::string id;
  std::optional<std::string> title;
  std::string model;
  std::int64_t updated_at = 0;
  std::int64_t message_count = 0;
};

// Reads a JSON array of message objects by key (util/json_fields.h); other keys are ignored. The
// error is the reader's reason ("missing field `role`", "invalid type: ..."), for the caller's
// argument error.
Result<std::vector<SaveMessagePayload>> payloads_from_json(const Json& messages);

Json to_json(StoredMessage message);
Json to_json(ConversationSummary summary);
Json save_conversation_response(const std::string& conversation_id);

}  // namespace tovra::store
