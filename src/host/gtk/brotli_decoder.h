// Brotli (RFC 7932) decompression of one whole stream with 4,096-byte working buffers. A stream
// that is damaged, truncated or followed by extra bytes gives nothing. Thread-safe (no state).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::host::gtk {

std::optional<std::string> brotli_decompress(std::string_view stream);

}  // namespace tovra::host::gtk
