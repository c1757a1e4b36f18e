// The database schema: the batch that creates every table and index when missing, and the
// column additions that bring an older `messages` table up to date. Not thread-safe: run on the
// connection while it is being opened.
#pragma once

#include <string>

#include "store/connection.h"
#include "util/result.h"

namespace tovra::store {

// The five CREATE ... IF NOT EXISTS statements, concatenated, sent as one batch.
extern const char* const schema_batch;

// Adds `image_paths` and then `thinking_content` to `messages` where they are missing.
Result<void> add_missing_message_columns(Connection& connection);

}  // namespace tovra::store
