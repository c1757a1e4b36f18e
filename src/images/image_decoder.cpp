#include "images/image_decoder.h"

#include <cstring>
#include <string>

#include "images/png_decoder.h"

namespace tovra::images {

namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// Reads the header only: libvips decodes pixels when they are first asked for, all at once into
// one image in memory (a sequential load would hold a second copy in its line cache, and a
// random-access one would spill large images to a temporary file).
VipsImage* load_header(ImageFormat format, std::string_view bytes) {
  void* data = const_cast<char*>(bytes.data());
  size_t size = bytes.size();
  VipsImage* out = nullptr;
  int failed = -1;
  switch (format) {
    case ImageFormat::png:
      failed = vips_pngload_buffer(data, size, &out, "access", VIPS_ACCESS_RANDOM, "memory", TRUE,
                                   "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::jpeg:
      failed = vips_jpegload_buffer(data, size, &out, "access", VIPS_ACCESS_RANDOM, "memory", TRUE,
                                    "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::gif:
      failed =
          vips_gifload_buffer(data, size, &out, "page", 0, "n", 1, "access", VIPS_ACCESS_RANDOM,
                              "memory", TRUE, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::webp:
      failed =
          vips_webpload_buffer(data, size, &out, "page", 0, "n", 1, "access", VIPS_ACCESS_RANDOM,
                               "memory", TRUE, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
  }
  return failed == 0 ? out : nullptr;
}

uint64_t pixel_memory(VipsImage* image) {
  return uint64_t(vips_image_get_width(image)) * uint64_t(vips_image_get_height(image)) *
         uint64_t(vips_image_get_bands(image)) *
         uint64_t(vips_format_sizeof(vips_image_get_format(image)));
}

// What decoding holds at its peak besides the pixels: the DCT coefficients of every block for a
// multi-scan (progressive) JPEG, and the RGBA frame that the GIF and WebP libraries decode into.
uint64_t decoding_memory(ImageFormat format, VipsImage* header) {
  uint64_t area = uint64_t(vips_image_get_width(header)) * uint64_t(vips_image_get_height(header));
  uint64_t extra = 0;
  int multiscan = 0;
  switch (format) {
    case ImageFormat::jpeg:
      if (vips_image_get_typeof(header, "jpeg-multiscan") &&
          vips_image_get_int(header, "jpeg-multiscan", &multiscan) == 0 && multiscan)
        extra = area * uint64_t(vips_image_get_bands(header)) * sizeof(int16_t);
      break;
    case ImageFormat::gif:
    case ImageFormat::webp:
      extra = area * 4;
      break;
    case ImageFormat::png:
      break;
  }
  return pixel_memory(header) + extra;
}

struct RegionUnref {
  void operator()(VipsRegion* region) const { g_object_unref(region); }
};
using RegionRef = std::unique_ptr<VipsRegion, RegionUnref>;

// Decodes every pixel on this thread. libvips' worker threads can lose a loader's error (a
// truncated file then decodes "fine" now and then), a single region request cannot.
Result<VipsImageRef> decode_pixels(VipsImage* header) {
  RegionRef region(vips_region_new(header));
  VipsRect whole{0, 0, vips_image_get_width(header), vips_image_get_height(header)};
  if (!region || vips_region_prepare(region.get(), &whole) != 0) return error(take_vips_error());
  size_t line = VIPS_IMAGE_SIZEOF_LINE(header);
  VipsImageRef plain;
  if (size_t(VIPS_REGION_LSKIP(region.get())) == line) {
    // The region's buffer is the image: wrap it, and let the image keep the region alive.
    plain.reset(vips_image_new_from_memory(
        VIPS_REGION_ADDR(region.get(), 0, 0), line * size_t(whole.height), whole.width,
        whole.height, vips_image_get_bands(header), vips_image_get_format(header)));
    if (plain)
      g_object_set_data_full(G_OBJECT(plain.get()), "tovra-pixels", region.release(),
                             g_object_unref);
  } else {
    std::string pixels(line * size_t(whole.height), '\0');
    for (int y = 0; y < whole.height; ++y)
      std::memcpy(&pixels[line * size_t(y)], VIPS_REGION_ADDR(region.get(), 0, y), line);
    plain.reset(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), whole.width,
                                                whole.height, vips_image_get_bands(header),
                                                vips_image_get_format(header)));
  }
  if (!plain) return error(take_vips_error());
  VipsImage* typed = nullptr;
  if (vips_copy(plain.get(), &typed, "interpretation", vips_image_get_interpretation(header),
                nullptr) != 0)
    return error(take_vips_error());
  return VipsImageRef(typed);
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

Result<DecodedImage> decode_image(std::string_view bytes, DecodeBudget& budget) {
  TOVRA_TRY(ensure_vips());
  if (bytes.empty()) return error("no image data");
  auto format = sniff_image_format(bytes);
  if (!format) return error("the image format could not be determined or is not supported");
  if (*format == ImageFormat::png) return decode_png(bytes, decode_memory_limit, budget);

  VipsImageRef header(load_header(*format, bytes));
  if (!header) return error(take_vips_error());
  if (uint64_t needed = pixel_memory(header.get()); needed > decode_memory_limit) {
    return error("the image needs " + std::to_string(needed) +
                 " bytes to decode, more than the limit of " + std::to_string(decode_memory_limit));
  }
  DecodedImage decoded{budget.reserve(decoding_memory(*format, header.get())), nullptr};
  // Decoding happens here, so a damaged file fails now and not later while encoding.
  auto pixels = decode_pixels(header.get());
  if (!pixels) return std::move(pixels).take_error();
  decoded.image = std::move(pixels).value();
  return decoded;
}

}  // namespace tovra::images
