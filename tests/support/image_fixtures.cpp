/*
 * Builds the inputs of the image tests and takes encoded results apart. libvips generates pixels
 * as a VipsImageRef and the *_bytes functions encode them, while the BMP and the cut-off PNG are
 * put together byte by byte. must and saved turn a libvips failure into an exception with its
 * error text. libvips has to be running before an encoder is called; the functions that create or
 * decode images start it through ensure_vips.
 */
#include "image_fixtures.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovra::images::test {

namespace fs = std::filesystem;

namespace {

// out is a reference because callers pass the libvips call that fills it as the first argument.
// The order in which arguments are evaluated is not fixed, so a pointer passed by value could be
// read before the call had set it.
VipsImageRef must(int failed, VipsImage* const& out, const char* what) {
  if (failed != 0 || !out) throw std::runtime_error(std::string(what) + ": " + take_vips_error());
  return VipsImageRef(out);
}

// buffer and length are references for the same reason as in must. libvips allocates the buffer
// with GLib, so it is copied and then released with g_free.
std::string saved(int failed, void* const& buffer, const size_t& length, const char* what) {
  if (failed != 0) throw std::runtime_error(std::string(what) + ": " + take_vips_error());
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

void put_u32_be(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
// Writes the lowest `bytes` bytes of v, least significant first: 54 in 4 bytes gives 36 00 00 00.
// `bytes` may be at most 4, the width of v.
void put_le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied just for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The length counts the data alone, while the CRC covers type and data. An empty IEND chunk thus
// has length 0 but still a CRC over its four type letters.
void put_png_chunk(std::string& out, const std::string& type, const std::string& data) {
  put_u32_be(out, static_cast<uint32_t>(data.size()));
  out += type + data;
  put_u32_be(out, crc32(type + data));
}

}  // namespace

namespace {
std::optional<std::string> swap_env(const char* name, const fs::path& value) {
  std::optional<std::string> old;
  // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
  if (const char* current = std::getenv(name)) old = current;
  ::setenv(name, value.c_str(), 1);
  return old;
}
void restore_env(const char* name, const std::optional<std::string>& old) {
  if (old)
    ::setenv(name, old->c_str(), 1);
  else
    ::unsetenv(name);
}
}  // namespace

// home_ and data_ are declared before the saved values, so both directories exist when the
// variables are pointed at them.
TestHome::TestHome()
    : old_home_(swap_env("HOME", home_.path())),
      old_data_home_(swap_env("XDG_DATA_HOME", data_.path())) {}

// The variables are restored here, before the members are destroyed and the directories removed.
TestHome::~TestHome() {
  restore_env("HOME", old_home_);
  restore_env("XDG_DATA_HOME", old_data_home_);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A missing directory gives an empty list, because the error_code overload does not throw.
// Subdirectories are listed but not entered, and the order is unspecified.
std::vector<fs::path> files_in(const fs::path& directory) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec)) files.push_back(entry.path());
  return files;
}

VipsImageRef solid_image(int width, int height, std::vector<double> colour, int max) {
  if (!ensure_vips()) throw std::runtime_error("libvips did not start");
  int bands = static_cast<int>(colour.size());
  VipsImage* out = nullptr;
  auto black = must(vips_black(&out, width, height, "bands", bands, nullptr), out, "black");
  // vips_linear computes pixel * 1 + colour for each band. On a black image that leaves the colour
  // itself, as float samples, hence the cast afterwards.
  std::vector<double> ones(colour.size(), 1.0);
  auto filled = must(vips_linear(black.get(), &out, ones.data(), colour.data(), bands, nullptr),
                     out, "linear");
  // max selects the sample type and does not scale: a colour value of 200 stays 200 in a 16-bit
  // image.
  bool wide = max > 255;
  auto cast =
      must(vips_cast(filled.get(), &out, wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR, nullptr),
           out, "cast");
  VipsInterpretation kind = bands >= 3
                                ? (wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB)
                                : (wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W);
  return must(vips_copy(cast.get(), &out, "interpretation", kind, nullptr), out, "copy");
}

VipsImageRef photo_like_image(int width, int height) {
  if (!ensure_vips()) throw std::runtime_error("libvips did not start");
  VipsImage* out = nullptr;
  std::vector<VipsImageRef> bands;
  for (int band = 0; band < 3; ++band) {
    // A fixed seed per band (1, 2, 3) makes the noise repeatable yet different in each band; the
    // means are 100, 120 and 140.
    auto noise = must(vips_gaussnoise(&out, width, height, "mean", 100.0 + 20 * band, "sigma", 60.0,
                                      "seed", band + 1, nullptr),
                      out, "gaussnoise");
    bands.push_back(must(vips_gaussblur(noise.get(), &out, 1.5, nullptr), out, "gaussblur"));
  }
  VipsImage* parts[3] = {bands[0].get(), bands[1].get(), bands[2].get()};
  auto joined = must(vips_bandjoin(parts, &out, 3, nullptr), out, "bandjoin");
  auto cast = must(vips_cast_uchar(joined.get(), &out, nullptr), out, "cast");
  auto copied =
      must(vips_copy(cast.get(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), out,
           "copy");
  // libvips evaluates lazily. Copying to memory runs the pipeline once here, so later readers do
  // not compute the noise and blur again.
  VipsImage* memory = vips_image_copy_memory(copied.get());
  return must(memory ? 0 : -1, memory, "copy_memory");
}

VipsImageRef animation(const std::vector<std::vector<double>>& frame_colours, int width,
                       int height) {
  // frames keeps the images alive while raw holds plain pointers to them for vips_arrayjoin.
  std::vector<VipsImageRef> frames;
  std::vector<VipsImage*> raw;
  for (const auto& colour : frame_colours) {
    frames.push_back(solid_image(width, height, colour));
    raw.push_back(frames.back().get());
  }
  VipsImage* out = nullptr;
  auto joined =
      must(vips_arrayjoin(raw.data(), &out, static_cast<int>(raw.size()), "across", 1, nullptr),
           out, "arrayjoin");
  auto copied = must(vips_copy(joined.get(), &out, nullptr), out, "copy");
  // "across" 1 stacks the frames in one column, and page-height tells the savers where to cut it:
  // three frames 10 high make an image 30 high with three pages.
  vips_image_set_int(copied.get(), "page-height", height);
  return copied;
}

std::string png_bytes(VipsImage* image, PngOptions options) {
  void* buffer = nullptr;
  size_t length = 0;
  return saved(vips_pngsave_buffer(image, &buffer, &length, "interlace", options.interlaced,
                                   "palette", options.palette, nullptr),
               buffer, length, "pngsave");
}

std::string jpeg_bytes(VipsImage* image) {
  void* buffer = nullptr;
  size_t length = 0;
  return saved(vips_jpegsave_buffer(image, &buffer, &length, nullptr), buffer, length, "jpegsave");
}

std::string webp_bytes(VipsImage* image) {
  void* buffer = nullptr;
  size_t length = 0;
  return saved(vips_webpsave_buffer(image, &buffer, &length, "lossless", TRUE, nullptr), buffer,
               length, "webpsave");
}

std::string gif_bytes(VipsImage* image) {
  void* buffer = nullptr;
  size_t length = 0;
  return saved(vips_gifsave_buffer(image, &buffer, &length, nullptr), buffer, length, "gifsave");
}

std::string bmp_bytes(int width, int height) {
  // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes (15 + 3) / 4 *
  // 4 = 16.
  int row = (width * 3 + 3) / 4 * 4;
  uint32_t pixels = static_cast<uint32_t>(row * height);
  std::string out = "BM";
  // The pixels start after a 14-byte file header and a 40-byte info header, hence 54 here and as
  // the offset below.
  put_le(out, 54 + pixels, 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, static_cast<uint32_t>(width), 4);
  put_le(out, static_cast<uint32_t>(height), 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  // The six remaining header fields may be zero: no compression, and no stated image size,
  // resolution or palette counts.
  for (int i = 0; i < 6; ++i) put_le(out, 0, 4);
  out.append(pixels, '\x40');
  return out;
}

std::string png_without_pixels(uint32_t width, uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32_be(header, width);
  put_u32_be(header, height);
  // The explicit length keeps the zero bytes, at which a plain C string would end. The bytes mean
  // 8 bits per sample, RGB, and the default compression, filter and no interlacing.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  put_png_chunk(out, "IHDR", header);
  // A zlib stream that begins with one stored block of 16 zero bytes and never ends.
  std::string pixels("\x78\x01\x00\x10\x00\xef\xff", 7);
  pixels.append(16, '\0');
  // Chunk lengths and CRCs are correct, so the header reads normally and the shortage shows when
  // the pixel data is inflated.
  put_png_chunk(out, "IDAT", pixels);
  put_png_chunk(out, "IEND", "");
  return out;
}

DecodedJpeg decode_jpeg(const std::string& bytes) {
  if (!ensure_vips()) throw std::runtime_error("libvips did not start");
  VipsImage* out = nullptr;
  auto image =
      must(vips_jpegload_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, nullptr), out,
           "jpegload");
  // Forces the complete decode now; a null result makes must throw.
  auto memory = must(0, vips_image_copy_memory(image.get()), "copy_memory");
  DecodedJpeg decoded;
  decoded.width = vips_image_get_width(memory.get());
  decoded.height = vips_image_get_height(memory.get());
  decoded.bands = vips_image_get_bands(memory.get());
  decoded.format = vips_image_get_format(memory.get());
  double* values = nullptr;
  int count = 0;
  // Integer division picks the centre, so width 5 gives x = 2. If the read fails, centre stays
  // empty.
  if (vips_getpoint(memory.get(), &values, &count, decoded.width / 2, decoded.height / 2,
                    nullptr) == 0) {
    decoded.centre.assign(values, values + count);
    g_free(values);
  }
  return decoded;
}

JpegMarkers read_jpeg_markers(const std::string& bytes) {
  JpegMarkers markers;
  // at() throws std::out_of_range on a segment cut short, where operator[] would read past the
  // end.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes.at(i)); };
  size_t at = 2;  // after SOI
  while (at + 4 <= bytes.size() && byte(at) == 0xFF) {
    uint8_t marker = byte(at + 1);
    // The length includes its own two bytes but not the marker. A segment with one 8-bit table has
    // length 2 + 1 + 64 = 67, so end is at + 69 and the body holds 65 bytes.
    size_t length = size_t(byte(at + 2)) << 8 | byte(at + 3);
    size_t body = at + 4, end = at + 2 + length;
    if (marker == 0xDA) break;  // start of scan: the headers are done
    if (marker == 0xDB) {
      // One segment may carry several tables, each starting with a byte that has the sample size
      // in its high half and the id in its low half.
      for (size_t p = body; p < end;) {
        int wide = byte(p) >> 4, id = byte(p) & 15;
        std::vector<int>& table = markers.quant_tables[id];
        table.clear();
        for (int k = 0; k < 64; ++k)
          table.push_back(wide ? (byte(p + 1 + 2 * k) << 8 | byte(p + 2 + 2 * k))
                               : byte(p + 1 + k));
        p += 1 + (wide ? 128 : 64);
      }
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      // C4, C8 and CC lie in the same range but are not frame headers, so the condition leaves
      // them out.
      markers.frame_marker = marker;
      markers.precision = byte(body);
      // The frame body is precision (1 byte), height (2), width (2) and then the component count,
      // at offset 5. Three bytes per component follow from offset 6.
      int count = byte(body + 5);
      for (int c = 0; c < count; ++c) {
        size_t p = body + 6 + 3 * size_t(c);
        // The second byte packs both sampling factors: 0x22 gives horizontal 2 and vertical 2.
        markers.components.push_back({byte(p), byte(p + 1) >> 4, byte(p + 1) & 15, byte(p + 2)});
      }
    } else if (marker == 0xE1 || marker == 0xE2) {
      markers.has_metadata = true;
    }
    at = end;
  }
  return markers;
}

}  // namespace tovra::images::test
