// The one JSON type of the program: member order is kept as inserted, so records are written
// with their keys in the order they are built.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovra {

using Json = nlohmann::ordered_json;

// Compact JSON text with non-ASCII written as UTF-8 (invalid UTF-8 replaced, never thrown on).
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "invalid type: <what the value is>, expected <expected>": the argument readers' text.
inline std::string invalid_json_type(const Json& value, std::string_view expected) {
  std::string kind;
  switch (value.type()) {
    case Json::value_t::null:
      kind = "null";
      break;
    case Json::value_t::boolean:
      kind = "boolean `" + value.dump() + "`";
      break;
    case Json::value_t::string:
      kind = "string " + to_json_text(value);
      break;
    case Json::value_t::array:
      kind = "sequence";
      break;
    case Json::value_t::object:
      kind = "map";
      break;
    default:
      kind = "number `" + value.dump() + "`";
      break;
  }
  return "invalid type: " + kind + ", expected " + std::string(expected);
}

}  // namespace tovra
