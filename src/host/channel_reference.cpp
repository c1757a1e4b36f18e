/*
 * Converts between a channel id and its one-member JSON object: {"__channel": 7} reads as 7, while
 * 0, -7 or a second member gives nothing.
 */
#include "host/channel_reference.h"

#include "util/json_fields.h"

namespace tovra::host {

namespace {
constexpr const char* kKey = "__channel";
}

std::optional<std::int64_t> channel_id_of(const Json& reference) {
  if (!reference.is_object() || reference.size() != 1) return std::nullopt;
  auto id = JsonFields(reference, [](std::string_view) { return std::string(); }).integer(kKey);
  if (!id || *id <= 0) return std::nullopt;
  return *id;
}

Json channel_reference(std::int64_t id) {
  return Json{{kKey, id}};
}

}  // namespace tovra::host
