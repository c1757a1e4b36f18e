// Decoding of image files for the store: the format is recognised from the data's own signature
// and only PNG, JPEG, GIF and WebP are decoded (libvips would open more); an animation gives its
// first frame; an image that needs more than 512 MiB of pixels is refused before decoding.
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "images/vips_image.h"
#include "util/result.h"

namespace tovra::images {

enum class ImageFormat { png, jpeg, gif, webp };

inline constexpr uint64_t decode_memory_limit = uint64_t{512} << 20;

// The format whose signature begins `bytes`, or none.
std::optional<ImageFormat> sniff_image_format(std::string_view bytes);

// The fully decoded image, pixels in memory (keep `bytes` alive while it is used). Failures are the
// decoder's own description, without a step prefix.
Result<VipsImageRef> decode_image(std::string_view bytes);

}  // namespace tovra::images
