#include "util/text.h"

#include <cstdint>
#include <cstring>

namespace tovra {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // 0: not a valid sequence
};

// Decodes the well-formed UTF-8 sequence at the start of `bytes`.
Decoded decode_at(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  if (bytes.empty()) return {0, 0};
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t code_point;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {0, 0};
  }
  if (bytes.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(i);
    if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return {0, 0};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length};
}

// Length of the White_Space character that starts `text`, or 0.
std::size_t white_space_at(std::string_view text) {
  const Decoded decoded = decode_at(text);
  return decoded.length && is_white_space(decoded.code_point) ? decoded.length : 0;
}

// Length of the White_Space character that ends `text`, or 0.
std::size_t white_space_before_end(std::string_view text) {
  const std::size_t limit = text.size() < 4 ? text.size() : 4;
  for (std::size_t length = 1; length <= limit; ++length) {
    const auto byte = static_cast<std::uint8_t>(text[text.size() - length]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
    const Decoded decoded = decode_at(text.substr(text.size() - length));
    return decoded.length == length && is_white_space(decoded.code_point) ? length : 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_view(std::string_view text) {
  while (std::size_t length = white_space_at(text)) text.remove_prefix(length);
  while (std::size_t length = white_space_before_end(text)) text.remove_suffix(length);
  return text;
}

std::string trim(std::string_view text) {
  return std::string(trim_view(text));
}

bool is_blank(std::string_view text) {
  return trim_view(text).empty();
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII runs are the common case: skip eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = decode_at(bytes.substr(i)).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void LineBuffer::append(std::string_view bytes) {
  // Lines already handed out go first, so the buffer never holds more than the unfinished line
  // and the new bytes.
  if (start_ > 0) {
    bytes_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  bytes_.append(bytes);
}

std::optional<std::string_view> LineBuffer::next_line() {
  if (start_ == bytes_.size()) {
    bytes_.clear();
    start_ = scan_ = 0;
    return std::nullopt;
  }
  const void* found = std::memchr(bytes_.data() + scan_, '\n', bytes_.size() - scan_);
  if (!found) {
    scan_ = bytes_.size();
    return std::nullopt;
  }
  const std::size_t end = static_cast<const char*>(found) - bytes_.data();
  std::string_view line(bytes_.data() + start_, end - start_);
  start_ = scan_ = end + 1;
  return line;
}

}  // namespace tovra
