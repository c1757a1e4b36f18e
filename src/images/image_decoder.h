// Decoding of image files for the store: the format is recognised from the data's own signature
// and only PNG, JPEG, GIF and WebP are decoded (libvips would open more); an animation gives its
// first frame; an image that needs more than 512 MiB of pixels is refused before decoding, and
// every decoding first reserves what it will hold from a budget shared with the others in flight.
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "images/decode_budget.h"
#include "images/vips_image.h"
#include "util/result.h"

namespace tovra::images {

enum class ImageFormat { png, jpeg, gif, webp };

// The format whose signature begins `bytes`, or none.
std::optional<ImageFormat> sniff_image_format(std::string_view bytes);

// A decoded image with its share of the budget. Keep the reservation until every image made from
// this one is gone: later steps read its pixels lazily.
struct DecodedImage {
  DecodeBudget::Reservation memory;
  VipsImageRef image;
};

// The fully decoded image, pixels in memory (keep `bytes` alive while it is used); waits for
// `budget` first. Failures are the decoder's own description, without a step prefix.
Result<DecodedImage> decode_image(std::string_view bytes, DecodeBudget& budget);

}  // namespace tovra::images
