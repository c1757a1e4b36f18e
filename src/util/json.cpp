#include "util/json.h"

#include <algorithm>
#include <cstdint>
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

namespace {

using Members = Json::object_t::Container;

// Repeated names in one object. Small objects are searched as each member comes; in a larger
// one every member's name hash is noted, and the repeats are found once it closes, by sorting
// the hashes (radix, so linear) and comparing the names of equal ones.
class RepeatCheck {
 public:
  // Whether the member at `at` can stay where it is; otherwise the position of the first member
  // of its name.
  std::optional<std::size_t> earlier(const Members& members, std::size_t at) {
    if (at < kSearchedDirectly) {
      for (std::size_t i = 0; i < at; ++i)
        if (members[i].first == members[at].first) return i;
      return std::nullopt;
    }
    if (hashes_.empty())
      for (std::size_t i = 0; i < at; ++i) note(members, i);
    note(members, at);
    return std::nullopt;
  }

  // Gives each repeated name its last value at its first place, and drops the later members.
  void finish(Members& members) {
    if (hashes_.empty()) return;
    sort_by_hash();
    std::vector<bool> dropped(members.size(), false);
    for (std::size_t run = 0; run < hashes_.size();) {
      std::size_t end = run + 1;
      while (end < hashes_.size() && hash(hashes_[end]) == hash(hashes_[run])) ++end;
      for (std::size_t a = run; a < end; ++a) {
        const std::size_t first = position(hashes_[a]);
        if (dropped[first]) continue;
        for (std::size_t b = a + 1; b < end; ++b) {
          const std::size_t later = position(hashes_[b]);
          if (members[later].first != members[first].first) continue;
          members[first].second = std::move(members[later].second);
          dropped[later] = true;
        }
      }
      run = end;
    }
    if (std::find(dropped.begin(), dropped.end(), true) == dropped.end()) return;
    Members kept;  // names are const in place: the members that stay are built again
    for (std::size_t i = 0; i < members.size(); ++i)
      if (!dropped[i]) kept.emplace_back(members[i].first, std::move(members[i].second));
    members.swap(kept);
  }

 private:
  static constexpr std::size_t kSearchedDirectly = 16;

  static std::uint32_t hash(std::uint64_t noted) { return static_cast<std::uint32_t>(noted >> 32); }
  static std::size_t position(std::uint64_t noted) { return noted & 0xFFFFFFFFu; }

  void note(const Members& members, std::size_t at) {
    const auto name_hash = static_cast<std::uint32_t>(std::hash<std::string>()(members[at].first));
    hashes_.push_back((std::uint64_t{name_hash} << 32) | at);
  }
  // By hash, equal hashes in position order (two stable passes of 16 bits).
  void sort_by_hash() {
    std::vector<std::uint64_t> sorted(hashes_.size());
    std::vector<std::size_t> starts(std::size_t{1} << 16);
    for (unsigned shift : {32u, 48u}) {
      std::fill(starts.begin(), starts.end(), 0);
      for (std::uint64_t noted : hashes_) ++starts[(noted >> shift) & 0xFFFF];
      std::size_t next = 0;
      for (std::size_t& start : starts) next += std::exchange(start, next);
      for (std::uint64_t noted : hashes_) sorted[starts[(noted >> shift) & 0xFFFF]++] = noted;
      hashes_.swap(sorted);
    }
  }

  std::vector<std::uint64_t> hashes_;  // name hash << 32 | position
};

// Builds the value from the reader's events. Members go straight to the end of their object and
// repeated names are settled by RepeatCheck, so that every member costs the same whatever the
// object's size (the ordered object's own insert searches it from the start). As with the
// library's own reader, a repeated member's last value wins, at its first place.
class ValueBuilder {
 public:
  Json take() { return std::move(root_); }
  std::optional<Error> failure;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
  bool string(std::string& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() {
    open_.back().repeats.finish(open_.back().value->get_ref<Json::object_t&>());
    return close();
  }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& cause) {
    if (dynamic_cast<const Json::out_of_range*>(&cause))
      failure = error("invalid JSON: a number out of range");  // 1e999 and the like
    else
      failure = error("invalid JSON at byte " + std::to_string(byte));
    return false;
  }

 private:
  struct Open {
    Json* value;
    RepeatCheck repeats;  // objects only
  };

  bool open(Json value) {
    open_.push_back({place(std::move(value)), {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  // Puts the value where the reader is: the root, the next element or the member just named.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& into = open_.back();
    if (into.value->is_array()) {
      Json::array_t& elements = into.value->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    Members& members = into.value->get_ref<Json::object_t&>();
    members.emplace_back(std::move(key_), std::move(value));
    const std::optional<std::size_t> first = into.repeats.earlier(members, members.size() - 1);
    if (!first) return &members.back().second;
    members[*first].second = std::move(members.back().second);
    members.pop_back();
    return &members[*first].second;
  }

  Json root_;
  std::vector<Open> open_;
  std::string key_;
};

}  // namespace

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
  ValueBuilder builder;
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    if (builder.failure) return std::move(*builder.failure);
    return error("invalid JSON");
  }
  return builder.take();
}

}  // namespace tovra
