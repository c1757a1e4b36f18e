// Standard Base64 (RFC 4648 alphabet, padded). The decoder is strict: padding exactly as far as
// needed, zero trailing bits, nothing outside the alphabet (no white space, no data-URL prefix).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

std::string base64_encode(std::string_view bytes);
// Null when `text` is not strict padded Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tovra
