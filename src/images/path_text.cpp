#include "images/path_text.h"

#include <algorithm>
#include <cstdint>

namespace tovra::images {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct Sequence {
  bool valid;
  size_t length;  // of the sequence, or of the maximal invalid part that one U+FFFD replaces
};

// The UTF-8 sequence at text[at]: overlong forms, surrogates and values above U+10FFFF are
// invalid.
Sequence sequence_at(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(at);
  if (lead < 0x80) return {true, 1};
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {false, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {false, i};
    uint8_t next = byte(at + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {false, i};
  }
  return {true, length};
}

// Whether `text` is in its normal form already: no empty, "." or ".." component and no trailing
// separator (the common case, which then costs no path parsing).
bool already_normal(std::string_view text) {
  if (text.empty() || text == "/") return true;
  if (text.back() == '/') return false;
  for (size_t start = text.front() == '/' ? 1 : 0; start <= text.size();) {
    size_t end = std::min(text.find('/', start), text.size());
    std::string_view part = text.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    Sequence sequence = sequence_at(text, at);
    if (!sequence.valid) return false;
    at += sequence.length;
  }
  return true;
}

std::optional<std::string> strict_path_text(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::string lossy_path_text(const std::filesystem::path& path) {
  std::string_view text = path.native();
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    Sequence sequence = sequence_at(text, at);
    if (sequence.valid)
      out.append(text.substr(at, sequence.length));
    else
      out += replacement_character;
    at += sequence.length;
  }
  return out;
}

std::string normal_path_text(std::string_view text) {
  if (already_normal(text)) return std::string(text);
  std::string normal = std::filesystem::path(text).lexically_normal().native();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace tovra::images
