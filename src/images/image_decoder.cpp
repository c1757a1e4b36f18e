#include "images/image_decoder.h"

#include <string>

namespace tovra::images {

namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// Reads the header only: libvips decodes pixels when they are first asked for.
VipsImage* load_header(ImageFormat format, std::string_view bytes) {
  void* data = const_cast<char*>(bytes.data());
  size_t size = bytes.size();
  VipsImage* out = nullptr;
  int failed = -1;
  switch (format) {
    case ImageFormat::png:
      failed = vips_pngload_buffer(data, size, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::jpeg:
      failed = vips_jpegload_buffer(data, size, &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::gif:
      failed = vips_gifload_buffer(data, size, &out, "page", 0, "n", 1, "fail_on",
                                   VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::webp:
      failed = vips_webpload_buffer(data, size, &out, "page", 0, "n", 1, "fail_on",
                                    VIPS_FAIL_ON_ERROR, nullptr);
      break;
  }
  return failed == 0 ? out : nullptr;
}

uint64_t pixel_memory(VipsImage* image) {
  return uint64_t(vips_image_get_width(image)) * uint64_t(vips_image_get_height(image)) *
         uint64_t(vips_image_get_bands(image)) *
         uint64_t(vips_format_sizeof(vips_image_get_format(image)));
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::string_view bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (starts_with(bytes, "\xff\xd8\xff")) return ImageFormat::jpeg;
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return ImageFormat::gif;
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP")
    return ImageFormat::webp;
  return std::nullopt;
}

Result<VipsImageRef> decode_image(std::string_view bytes) {
  TOVRA_TRY(ensure_vips());
  if (bytes.empty()) return error("no image data");
  auto format = sniff_image_format(bytes);
  if (!format) return error("the image format could not be determined or is not supported");

  VipsImageRef header(load_header(*format, bytes));
  if (!header) return error(take_vips_error());
  if (uint64_t needed = pixel_memory(header.get()); needed > decode_memory_limit) {
    return error("the image needs " + std::to_string(needed) +
                 " bytes to decode, more than the limit of " + std::to_string(decode_memory_limit));
  }
  // Decoding happens here, so a damaged file fails now and not later while encoding.
  VipsImageRef decoded(vips_image_copy_memory(header.get()));
  if (!decoded) return error(take_vips_error());
  return decoded;
}

}  // namespace tovra::images
