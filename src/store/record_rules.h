// The texts the store derives from records: the provisional title of a saved conversation and
// the JSON array text of a message's image paths (and its lenient reading back); whether a
// search applies. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace tovra::store {

// The first "user" message's trimmed content, cut to 50 code points plus "..."; none without one.
std::optional<std::string> title_from_messages(const std::vector<SaveMessagePayload>& messages);

// Compact JSON array of the paths; absent and empty lists give none (stored as NULL).
std::optional<std::string> image_paths_to_json(
    const std::optional<std::vector<std::string>>& paths);

// The paths of an image paths text; a text that is not a JSON array of strings holds none.
std::vector<std::string> parse_image_paths(std::string_view text);

// Whether a list request searches at all: a search with a character that is not white space.
bool search_applies(const std::optional<std::string>& search);

// `text` cut after its first `limit` code points, with `mark` appended; unchanged when not longer.
// `text` must be valid UTF-8.
std::string cut_code_points(std::string_view text, std::size_t limit, std::string_view mark);

}  // namespace tovra::store
