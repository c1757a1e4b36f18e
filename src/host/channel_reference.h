// The page's reference to a channel in a command's arguments: {"__channel": ID}, ID the page's
// callback id (bridge.ts writes it so). Exactly that one member, and ID a positive integer that
// fits 64 signed bits; anything else refers to no channel. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "util/json.h"

namespace tovra::host {

std::optional<std::int64_t> channel_id_of(const Json& reference);
Json channel_reference(std::int64_t id);

}  // namespace tovra::host
