/*
 * Rejoins surrogate pairs split across successive text pieces, where each half was read as U+FFFD.
 * join withholds a trailing high half until the next piece shows whether its low half follows;
 * flush must be called after the last piece, or a withheld half is lost.
 */
#include "util/surrogate_joiner.h"

#include <string_view>

namespace tovra {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string utf8_of_pair(char16_t high, char16_t low) {
  // For example, D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
  const char32_t code_point = 0x10000 + ((char32_t{high} - 0xD800) << 10) + (low - 0xDC00);
  std::string bytes(4, '\0');
  bytes[0] = static_cast<char>(0xF0 | (code_point >> 18));
  bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return bytes;
}

}  // namespace

std::string SurrogateJoiner::join(std::string piece, SurrogateEdges edges) {
  std::string front;
  if (held_high_ && edges.leading_low && piece.starts_with(kReplacement)) {
    front = utf8_of_pair(held_high_, edges.leading_low);
    piece.erase(0, kReplacement.size());
  } else if (held_high_) {
    // No low half followed, so the withheld replacement character is put back.
    front = kReplacement;
  }
  held_high_ = 0;
  if (edges.trailing_high && piece.ends_with(kReplacement)) {
    piece.erase(piece.size() - kReplacement.size());
    held_high_ = edges.trailing_high;
  }
  return front.empty() ? piece : front + piece;
}

std::string SurrogateJoiner::flush() {
  if (!held_high_) return {};
  held_high_ = 0;
  return std::string(kReplacement);
}

}  // namespace tovra
