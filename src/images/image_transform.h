// The pixel work between decoding and encoding: fitting inside 1920 x 1920 with Lanczos3 alone
// (no box pre-shrink), and conversion to 8-bit RGB with transparency dropped. Thread-safe.
#pragma once

#include <vector>

#include "images/vips_image.h"
#include "util/result.h"

namespace tovra::images {

inline constexpr int max_image_side = 1920;

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The size an image of `size` is stored at: unchanged when both sides are at most 1920, else
// scaled by min(1920 / width, 1920 / height), each side rounded half away from zero, at least 1.
PixelSize fitted_size(PixelSize size);

// The largest reduction of one side that one Lanczos3 resampling does: libvips refuses a kernel
// of more than 2,000 points, and Lanczos3 takes 2 x round(3 x factor) + 1 of them.
inline constexpr double max_reduction_factor = 333.0;

// The sizes the image goes through on its way from `from` to `to`, `to` last: `to` alone when
// one resampling reaches it; else the fewest steps that each reduce by the same factor, at most
// max_reduction_factor, on each side.
std::vector<PixelSize> reduction_steps(PixelSize from, PixelSize to);

// `image` resampled to fitted_size with Lanczos3, in the steps of reduction_steps (a new
// reference to it when it already fits).
Result<VipsImageRef> fit_image(VipsImage* image);

// `image` as three 8-bit sRGB bands: alpha dropped, grey spread to three bands, 16-bit and other
// colour spaces converted; colour profiles are not applied.
Result<VipsImageRef> to_rgb8(VipsImage* image);

}  // namespace tovra::images
