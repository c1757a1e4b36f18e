// The one JSON type of the program: member order is kept as inserted, so records are written
// with their keys in the order they are built.
#pragma once

#include <nlohmann/json.hpp>

namespace tovra {

using Json = nlohmann::ordered_json;

// Compact JSON text with non-ASCII written as UTF-8 (invalid UTF-8 replaced, never thrown on).
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tovra
