/*
 * Decodes a PNG held in memory to 8-bit pixels wrapped in a libvips image. decode_png runs in two
 * stages: read_header settles the output size, then, once that size has passed the limit and been
 * reserved, read_pixels fills one block of memory. Reader is shared with libpng's callbacks:
 * read_bytes advances through its input, and keep_error leaves the failure text there for
 * decode_png to return. PngRead frees libpng's structures on every way out.
 */
#include "images/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tovra::images {

namespace {

struct Reader {
  std::string_view bytes;
  size_t at = 0;
  char message[256] = "";  // libpng's last error
};

void read_bytes(png_structp png, png_bytep out, size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  // Subtracting cannot wrap, as `at` never passes the size: at 90 of 100 bytes, a request for 20
  // finds 10 left and fails. png_error does not return, so the copy below is not reached.
  if (reader->bytes.size() - reader->at < length) png_error(png, "file ends early");
  std::memcpy(out, reader->bytes.data() + reader->at, length);
  reader->at += length;
}

void keep_error(png_structp png, png_const_charp message) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", message);
  // Lands in the setjmp of whichever stage is running. An error handler must not return to libpng.
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

struct Geometry {
  png_uint_32 width = 0, height = 0;
  int channels = 0;
  size_t row_bytes = 0;
};

// libpng reports errors by longjmp: the two functions that can jump hold no C++ objects.
bool read_header(png_structp png, png_infop info, Geometry* geometry) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_interlace_handling(png);
  // Recomputes the output layout, so the transformations come before it and the queries after: an
  // 8-bit palette picture 100 pixels wide without transparency now reports 3 channels and 300
  // bytes a row, not 1 and 100.
  png_read_update_info(png, info);
  geometry->width = png_get_image_width(png, info);
  geometry->height = png_get_image_height(png, info);
  geometry->channels = png_get_channels(png, info);
  geometry->row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool read_pixels(png_structp png, png_infop info, png_bytepp rows) {
  // A fresh jump target is needed, because the one set in read_header died when that function
  // returned.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

class PngRead {
 public:
  // libpng keeps the address of `reader`, which must therefore outlive this object.
  explicit PngRead(Reader& reader)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, keep_error, ignore_warning)) {
    if (!png_) return;
    info_ = png_create_info_struct(png_);
    png_set_read_fn(png_, &reader, read_bytes);
  }
  ~PngRead() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
  bool ok() const { return png_ && info_; }
  png_structp png() { return png_; }
  png_infop info() { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

void free_pixels(gpointer pixels) {
  delete[] static_cast<uint8_t*>(pixels);
}

}  // namespace

Result<DecodedImage> decode_png(std::string_view bytes, uint64_t memory_limit,
                                DecodeBudget& budget) {
  Reader reader{bytes};
  PngRead read(reader);
  if (!read.ok()) return error("libpng could not start");
  Geometry geometry;
  if (!read_header(read.png(), read.info(), &geometry)) return error(reader.message);
  // Widened to 64 bits before multiplying: 40000 x 40000 RGBA takes 6,400,000,000 bytes, beyond 32
  // bits.
  uint64_t needed = uint64_t(geometry.row_bytes) * geometry.height;
  if (needed > memory_limit) {
    return error("the image needs " + std::to_string(needed) +
                 " bytes to decode, more than the limit of " + std::to_string(memory_limit));
  }

  DecodedImage decoded{budget.reserve(needed), nullptr};
  // Not zeroed: every byte is written by the decoder.
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[needed]);
  // Rows lie back to back without padding, the layout vips_image_new_from_memory expects.
  std::vector<png_bytep> rows(geometry.height);
  for (png_uint_32 y = 0; y < geometry.height; ++y)
    rows[y] = pixels.get() + size_t(y) * geometry.row_bytes;
  if (!read_pixels(read.png(), read.info(), rows.data())) return error(reader.message);

  VipsImageRef image(vips_image_new_from_memory(pixels.get(), needed, int(geometry.width),
                                                int(geometry.height), geometry.channels,
                                                VIPS_FORMAT_UCHAR));
  // libvips has only borrowed the pixels so far, so on this return the unique_ptr still frees
  // them.
  if (!image) return error(take_vips_error());
  // The image owns its pixels from here on.
  g_object_set_data_full(G_OBJECT(image.get()), "tovra-pixels", pixels.release(), free_pixels);
  // The copy changes the interpretation and keeps a reference to its source, so the pixels outlive
  // the local `image`. One or two channels are grey without or with alpha, three or four are RGB
  // likewise.
  VipsImage* typed = nullptr;
  VipsInterpretation kind =
      geometry.channels <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (vips_copy(image.get(), &typed, "interpretation", kind, nullptr) != 0)
    return error(take_vips_error());
  decoded.image.reset(typed);
  return decoded;
}

}  // namespace tovra::images
