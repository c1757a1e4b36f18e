// PNG decoding with libpng itself: several times faster here than libvips' own PNG loader on
// full-screen pictures. Palettes and low bit depths are expanded, 16-bit samples scaled to 8,
// grey stays grey and alpha stays (the store's later steps drop it). Thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "images/image_decoder.h"
#include "util/result.h"

namespace tovra::images {

// The decoded pixels as an image in memory, or the decoder's description. An image whose
// pixels would need more than `memory_limit` bytes fails before any pixel is decoded; the
// pixels are reserved from `budget` before they are allocated.
Result<DecodedImage> decode_png(std::string_view bytes, uint64_t memory_limit,
                                DecodeBudget& budget);

}  // namespace tovra::images
