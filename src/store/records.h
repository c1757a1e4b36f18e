// The records the store exchanges with the page: StoredMessage (also read from the page's JSON,
// as a SaveMessagePayload), ConversationSummary and the save answer (written as JSON objects with
// snake_case keys in a fixed order, absent values as null). Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace tovra::store {

// One message of a conversation, by the columns of its row in `messages`. The page sends a
// message for storage without id and created_at (the store gives them when it inserts it);
// every message the store returns has both. Members start empty, so a record names only the
// columns it gives.
struct StoredMessage {
  std::string id = {};
  std::string role = {};
  std::string content = {};
  std::optional<std::string> quoted_text = {};
  std::optional<std::string> image_paths = {};  // a JSON array text of paths; none for no images
  std::optional<std::string> thinking_content = {};
  std::int64_t created_at = 0;
};

// A message as the page sends it for storage: the same record, its id and created_at not given.
using SaveMessagePayload = StoredMessage;

struct ConversationSummary {
  std::string id;
  std::optional<std::string> title;
  std::string model;
  std::int64_t updated_at = 0;
  std::int64_t message_count = 0;
};

// Reads a JSON array of message objects by key (util/json_fields.h); other keys are ignored. The
// image paths become their JSON array text (record_rules.h). The error is the reader's reason
// ("missing field `role`", "invalid type: ..."), for the caller's argument error.
Result<std::vector<SaveMessagePayload>> payloads_from_json(const Json& messages);

Json to_json(StoredMessage message);
Json to_json(ConversationSummary summary);
Json save_conversation_response(const std::string& conversation_id);

}  // namespace tovra::store
