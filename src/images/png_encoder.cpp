/*
 * Wraps a captured RGB picture as a libvips image and compresses it to PNG bytes in memory.
 */
#include "images/png_encoder.h"

#include "images/vips_image.h"

namespace tovra::images {

Result<std::string> encode_png(const platform::RgbImage& image) {
  TOVRA_TRY(ensure_vips());
  // libvips reads the caller's pixels in place, so their length must match exactly: 1920 x 1080
  // takes 6,220,800 bytes. The sign tests come first because a negative size would become huge as
  // size_t.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != size_t(image.width) * size_t(image.height) * 3)
    return error("the picture's pixels do not match its size");
  VipsImageRef wrapped(vips_image_new_from_memory(image.pixels.data(), image.pixels.size(),
                                                  image.width, image.height, 3, VIPS_FORMAT_UCHAR));
  if (!wrapped) return error(take_vips_error());
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_pngsave_buffer(wrapped.get(), &buffer, &length, "compression", 1, "filter",
                          VIPS_FOREIGN_PNG_FILTER_NONE, "strip", TRUE, nullptr) != 0)
    return error(take_vips_error());
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

}  // namespace tovra::images
