// Path texts: an image's identity is the text of its path, so both the store (which refuses a
// path that is not valid UTF-8) and the sweep (which compares lossily decoded texts) turn paths
// into text the same way. Pure functions; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::images {

bool is_valid_utf8(std::string_view text);

// The path's text, or none when it is not valid UTF-8.
std::optional<std::string> strict_path_text(const std::filesystem::path& path);

// The path's text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

// `text` as a lexically normal path: no doubled separators, no "." components, ".." folded into
// its parent, no trailing separator. Nothing is looked up on disk and letter case is kept.
std::string normal_path_text(std::string_view text);

}  // namespace tovra::images
