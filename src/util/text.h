// UTF-8 text helpers: trimming by the Unicode White_Space property, blank tests, UTF-8 validity
// and a line buffer that gathers bytes arriving in frames and hands out complete lines.
// Pure functions are thread-safe; a LineBuffer belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` without White_Space characters at either end. Bytes that are not valid UTF-8 are never
// removed (they stop the trimming), so the result is always a sub-range of `text`.
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);

// Empty, or White_Space only.
bool is_blank(std::string_view text);

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Bytes in, complete lines out. A line ends at a line feed, which is not part of the line handed
// out (a carriage return before it is, and trimming removes it). Bytes after the last line feed
// wait for the next append. Memory holds at most the unfinished line plus the last append.
class LineBuffer {
 public:
  void append(std::string_view bytes);
  // The next complete line, front first; valid until the next call of append or next_line.
  std::optional<std::string_view> next_line();
  // Bytes waiting for their line feed.
  std::size_t pending() const { return bytes_.size() - start_; }

 private:
  std::string bytes_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t scan_ = 0;   // bytes before this hold no line feed
};

}  // namespace tovra
