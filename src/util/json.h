// The one JSON type of the program and its reader. Member order is kept as inserted, so records
// are written with their keys in the order they are built. Every JSON text the program takes in
// goes through parse_json (or, for records read by a SAX handler, the same scan and limit), so
// no input can nest deeper than kJsonDepthLimit, and a UTF-16 surrogate escape without its other
// half reads as U+FFFD instead of failing the whole text. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace tovra {

using Json = nlohmann::ordered_json;

// Deeper nesting would make the recursive copies, comparisons and writers of Json values run
// out of stack.
inline constexpr std::size_t kJsonDepthLimit = 512;

// The lone UTF-16 halves at the two ends of one string literal: a low surrogate as its first
// unit, a high surrogate as its last (0 when there is none). A text cut by UTF-16 length ends
// one literal with the first half of a pair and starts the next with the second.
struct SurrogateEdges {
  char16_t leading_low = 0;
  char16_t trailing_high = 0;
  bool operator==(const SurrogateEdges&) const = default;
};

// What one pass over JSON text found, without parsing it.
struct JsonScan {
  std::size_t depth = 0;  // deepest nesting of arrays and objects (the scan stops past the limit)
  std::vector<std::size_t> lone_escapes;  // offsets of the `\uXXXX` escapes of lone surrogates
  // String literals numbered in document order (member names included) whose first or last
  // unit is a lone surrogate, in that order.
  std::vector<std::pair<std::size_t, SurrogateEdges>> edges;
};

JsonScan scan_json(std::string_view text, std::size_t depth_limit = kJsonDepthLimit);

// Rewrites every lone surrogate escape that `scan` found in `text` as \ufffd (same length).
void replace_lone_surrogates(std::string& text, const JsonScan& scan);

// Strict JSON (RFC 8259). Fails with "JSON nested deeper than 512 levels", "invalid JSON at
// byte <offset>" or "invalid JSON: a number out of range".
Result<Json> parse_json(std::string_view text);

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
