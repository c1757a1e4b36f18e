#include "util/json.h"

#include <optional>

namespace tovra {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::optional<char16_t> hex_unit(std::string_view digits) {
  char16_t unit = 0;
  for (char c : digits) {
    unit = static_cast<char16_t>(unit << 4);
    if (c >= '0' && c <= '9')
      unit = static_cast<char16_t>(unit | (c - '0'));
    else if (c >= 'a' && c <= 'f')
      unit = static_cast<char16_t>(unit | (c - 'a' + 10));
    else if (c >= 'A' && c <= 'F')
      unit = static_cast<char16_t>(unit | (c - 'A' + 10));
    else
      return std::nullopt;
  }
  return unit;
}

bool is_high(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Walks one string literal from just after its opening quote; returns the offset of its closing
// quote (or the end of the text). Escapes of surrogates are paired as the JSON reader would pair
// them; those left alone are recorded.
std::size_t scan_string(std::string_view text, std::size_t at, std::size_t literal,
                        JsonScan& scan) {
  std::size_t high_at = kNone;  // a high surrogate escape waiting for its low half
  char16_t high = 0;
  bool first_unit = true;
  SurrogateEdges edges;
  const auto high_is_lone = [&] {
    if (high_at == kNone) return;
    scan.lone_escapes.push_back(high_at);
    high_at = kNone;
  };
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') break;
    if (c == '\\' && at + 6 <= text.size() && text[at + 1] == 'u') {
      if (auto unit = hex_unit(text.substr(at + 2, 4))) {
        if (is_low(*unit) && high_at != kNone) {
          high_at = kNone;  // a whole pair
        } else if (is_low(*unit)) {
          scan.lone_escapes.push_back(at);
          if (first_unit) edges.leading_low = *unit;
        } else {
          high_is_lone();
          if (is_high(*unit)) high_at = at, high = *unit;
        }
        first_unit = false;
        at += 6;
        continue;
      }
    }
    high_is_lone();
    first_unit = false;
    at += c == '\\' && at + 1 < text.size() ? 2 : 1;
    // The common case: a run of plain text.
    while (at < text.size() && text[at] != '"' && text[at] != '\\') ++at;
  }
  if (high_at != kNone) {
    edges.trailing_high = high;
    high_is_lone();
  }
  if (edges.leading_low || edges.trailing_high) scan.edges.emplace_back(literal, edges);
  return at;
}

}  // namespace

JsonScan scan_json(std::string_view text, std::size_t depth_limit) {
  JsonScan scan;
  std::size_t depth = 0;
  std::size_t literal = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      at = scan_string(text, at + 1, literal++, scan);
    } else if (c == '[' || c == '{') {
      if (++depth > scan.depth) scan.depth = depth;
      if (depth > depth_limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return scan;
}

void replace_lone_surrogates(std::string& text, const JsonScan& scan) {
  for (std::size_t at : scan.lone_escapes) text.replace(at + 2, 4, "fffd");
}

Result<Json> parse_json(std::string_view text) {
  const JsonScan scan = scan_json(text);
  if (scan.depth > kJsonDepthLimit)
    return error("JSON nested deeper than " + std::to_string(kJsonDepthLimit) + " levels");
  std::string mended;
  if (!scan.lone_escapes.empty()) {
    mended = text;
    replace_lone_surrogates(mended, scan);
    text = mended;
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& failure) {
    return error("invalid JSON at byte " + std::to_string(failure.byte));
  } catch (const Json::out_of_range&) {
    return error("invalid JSON: a number out of range");  // 1e999 and the like
  } catch (const Json::exception&) {
    return error("invalid JSON");
  }
}

}  // namespace tovra
