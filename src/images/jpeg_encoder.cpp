/*
 * Compresses a libvips image to JPEG in memory with one library call and hands the result back as
 * a string.
 */
#include "images/jpeg_encoder.h"

namespace tovra::images {

Result<std::string> encode_jpeg(VipsImage* image) {
  void* buffer = nullptr;
  size_t length = 0;
  int failed = vips_jpegsave_buffer(
      image, &buffer, &length, "Q", jpeg_quality, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF,
      "interlace", FALSE, "optimize_coding", FALSE, "trellis_quant", FALSE, "overshoot_deringing",
      FALSE, "optimize_scans", FALSE, "quant_table", 0, "strip", TRUE, nullptr);
  if (failed != 0) return error(take_vips_error());
  std::string bytes(static_cast<const char*>(buffer), length);
  // libvips allocates the buffer with GLib, hence g_free, once the string has its copy.
  g_free(buffer);
  return bytes;
}

}  // namespace tovra::images
