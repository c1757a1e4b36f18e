/*
 * Shortens UTF-8 text for titles and turns path lists into JSON text and back. title_from_messages
 * trims the content before cut_code_points counts it, so outer white space uses up none of the
 * limit.
 */
#include "store/record_rules.h"

#include "util/json.h"
#include "util/text.h"

namespace tovra::store {

namespace {
constexpr std::size_t title_limit = 50;

bool continuation_byte(char byte) {
  // UTF-8 continuation bytes have the form 10xxxxxx; "é" is C3 A9, and A9 & C0 is 80, so it counts
  // once.
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}
}  // namespace

std::string cut_code_points(std::string_view text, std::size_t limit, std::string_view mark) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation_byte(text[i])) continue;
    // Tested only where a further code point starts, so no character is split: with limit 2, "abc"
    // is cut at i = 2, while "ab" ends the loop unchanged.
    if (count == limit) return std::string(text.substr(0, i)) + std::string(mark);
    ++count;
  }
  return std::string(text);
}

std::optional<std::string> title_from_messages(const std::vector<SaveMessagePayload>& messages) {
  for (const SaveMessagePayload& message : messages) {
    if (message.role == "user") return cut_code_points(trim(message.content), title_limit, "...");
  }
  return std::nullopt;
}

std::optional<std::string> image_paths_to_json(
    const std::optional<std::vector<std::string>>& paths) {
  if (!paths || paths->empty()) return std::nullopt;
  Json array = Json::array();
  for (const std::string& path : *paths) array.push_back(path);
  return to_json_text(array);
}

std::vector<std::string> parse_image_paths(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> paths;
  paths.reserve(parsed->size());
  for (const Json& item : *parsed) {
    // One item of another type discards the paths already collected.
    if (!item.is_string()) return {};
    paths.push_back(item.get<std::string>());
  }
  return paths;
}

bool search_applies(const std::optional<std::string>& search) {
  return search && !is_blank(*search);
}

}  // namespace tovra::store
