/*
 * Shrinks an image to its stored size and brings it to three 8-bit bands, as two separate calls.
 * fit_image takes the target from fitted_size and the route from reduction_steps, then sets up one
 * resampling for each step. Both calls carry a current image along, replace it after each
 * successful operation and stop at the first failure. libvips works lazily, so pixels may be
 * computed only when the result is read.
 */
#include "images/image_transform.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tovra::images {

namespace {

VipsImageRef new_ref(VipsImage* image) {
  g_object_ref(image);
  return VipsImageRef(image);
}

// out is a reference because the libvips call that sets it is an argument of the same call: taken
// by value, it could be read before that call has run.
Result<VipsImageRef> checked(int failed, VipsImage* const& out) {
  if (failed != 0 || !out) return error(take_vips_error());
  return VipsImageRef(out);
}

std::string size_text(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Side `step` of `count` equal reductions from `from` to `to`.
int step_side(int from, int to, int step, int count) {
  // The last step is exact, free of the rounding in pow.
  if (step == count) return to;
  const double factor = std::pow(double(from) / double(to), double(step) / double(count));
  // Rounding must not take a side below its target, which would make a later step an enlargement.
  return std::max(to, static_cast<int>(std::round(double(from) / factor)));
}

// Whether each resampling of `steps` reduces no side past max_reduction_factor (rounding can
// leave an equal step a little past it).
bool within_reach(PixelSize from, const std::vector<PixelSize>& steps) {
  for (const PixelSize step : steps) {
    if (double(from.width) / double(step.width) > max_reduction_factor ||
        double(from.height) / double(step.height) > max_reduction_factor)
      return false;
    from = step;
  }
  return true;
}

}  // namespace

PixelSize fitted_size(PixelSize size) {
  if (size.width <= max_image_side && size.height <= max_image_side) return size;
  // The smaller factor makes both sides fit: 4000 x 3000 is scaled by 0.48 to 1920 x 1440.
  double factor = std::min(double(max_image_side) / double(size.width),
                           double(max_image_side) / double(size.height));
  auto scaled = [factor](int side) {
    // 10000 x 2 is scaled by 0.192, which would round the height to 0.
    return std::max(1, static_cast<int>(std::round(double(side) * factor)));
  };
  return {scaled(size.width), scaled(size.height)};
}

std::vector<PixelSize> reduction_steps(PixelSize from, PixelSize to) {
  // Tries one step, then two, and so on: a side going from 1000000 to 1920 is a reduction of about
  // 521, past the limit, so it goes through 43818 at about 22.8 a step.
  for (int count = 1;; ++count) {
    std::vector<PixelSize> steps;
    for (int step = 1; step <= count; ++step)
      steps.push_back({step_side(from.width, to.width, step, count),
                       step_side(from.height, to.height, step, count)});
    if (within_reach(from, steps)) return steps;
  }
}

Result<VipsImageRef> fit_image(VipsImage* image) {
  PixelSize from{vips_image_get_width(image), vips_image_get_height(image)};
  PixelSize to = fitted_size(from);
  if (to == from) return new_ref(image);
  VipsImageRef current = new_ref(image);
  for (const PixelSize step : reduction_steps(from, to)) {
    // vips_reduce is the kernel alone; vips_resize would box-shrink first.
    VipsImage* out = nullptr;
    double hshrink = double(from.width) / double(step.width);
    double vshrink = double(from.height) / double(step.height);
    auto reduced = checked(
        vips_reduce(current.get(), &out, hshrink, vshrink, "kernel", VIPS_KERNEL_LANCZOS3, nullptr),
        out);
    if (!reduced) return reduced;
    PixelSize got{vips_image_get_width(reduced->get()), vips_image_get_height(reduced->get())};
    // The next factors are worked out from step, so the real size must match it.
    if (got != step) {
      return error("resampling gave " + size_text(got.width, got.height) + " instead of " +
                   size_text(step.width, step.height));
    }
    current = std::move(reduced).value();
    from = step;
  }
  return current;
}

Result<VipsImageRef> to_rgb8(VipsImage* image) {
  VipsImageRef current = new_ref(image);
  auto step = [&current](int failed, VipsImage* const& out) -> Result<void> {
    auto next = checked(failed, out);
    if (!next) return std::move(next).take_error();
    current = std::move(next).value();
    return success();
  };
  VipsImage* out = nullptr;
  if (vips_image_hasalpha(current.get())) {
    // Alpha is cut off, not blended, so colours under transparent pixels show.
    int colour_bands = vips_image_get_bands(current.get()) - 1;
    TOVRA_TRY(step(vips_extract_band(current.get(), &out, 0, "n", colour_bands, nullptr), out));
  }
  VipsInterpretation kind = vips_image_guess_interpretation(current.get());
  bool convertible = kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16 ||
                     kind == VIPS_INTERPRETATION_RGB16 || kind == VIPS_INTERPRETATION_CMYK ||
                     kind == VIPS_INTERPRETATION_sRGB;
  if (convertible && (kind != VIPS_INTERPRETATION_sRGB ||
                      vips_image_get_format(current.get()) != VIPS_FORMAT_UCHAR)) {
    TOVRA_TRY(step(vips_colourspace(current.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr), out));
  }
  // Whatever is left (an unusual band layout): 8 bits, then exactly three bands.
  if (vips_image_get_format(current.get()) != VIPS_FORMAT_UCHAR) {
    // With shift the high byte is kept: 16-bit 32768 becomes 128, where a plain cast would clip it
    // to 255.
    TOVRA_TRY(step(vips_cast_uchar(current.get(), &out, "shift", TRUE, nullptr), out));
  }
  int bands = vips_image_get_bands(current.get());
  if (bands == 2) {
    TOVRA_TRY(step(vips_extract_band(current.get(), &out, 0, nullptr), out));
    bands = 1;
  }
  if (bands == 1) {
    VipsImage* copies[3] = {current.get(), current.get(), current.get()};
    TOVRA_TRY(step(vips_bandjoin(copies, &out, 3, nullptr), out));
  } else if (bands > 3) {
    TOVRA_TRY(step(vips_extract_band(current.get(), &out, 0, "n", 3, nullptr), out));
  }
  return current;
}

}  // namespace tovra::images
