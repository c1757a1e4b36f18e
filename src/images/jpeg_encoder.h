// JPEG encoding for the store: baseline, quality 85 with the standard (Annex K) tables scaled
// as libjpeg scales them, 4:4:4 (no chroma subsampling), standard Huffman tables, no metadata.
// Thread-safe.
#pragma once

#include <string>

#include "images/vips_image.h"
#include "util/result.h"

namespace tovra::images {

inline constexpr int jpeg_quality = 85;

// The JPEG file's bytes of an 8-bit RGB `image`; failures are the encoder's own description.
Result<std::string> encode_jpeg(VipsImage* image);

}  // namespace tovra::images
