// Fixtures of the image tests: temporary directories, images built in memory with libvips, a
// hand-made BMP, and a reader of the JPEG markers that the store's encoder settings show in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "images/vips_image.h"
#include "temp_dir.h"

namespace tovra::images::test {

using TempDir = tovra::testing::TempDir;

// A fresh HOME and XDG_DATA_HOME (both temporary) for the life of the object; the old values
// come back afterwards. The headless host resolves the application-data directory from them.
class TestHome {
 public:
  TestHome();
  ~TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;
  const std::filesystem::path& home() const { return home_.path(); }
  const std::filesystem::path& data_home() const { return data_.path(); }

 private:
  TempDir home_, data_;
  std::optional<std::string> old_home_, old_data_home_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::vector<std::filesystem::path> files_in(const std::filesystem::path& directory);

// A width x height image of one colour; `colour` has one value per band (8-bit unless `max`
// says 65535 for 16-bit samples).
VipsImageRef solid_image(int width, int height, std::vector<double> colour, int max = 255);
// A smooth, busy pattern with three 8-bit bands, like a photograph.
VipsImageRef photo_like_image(int width, int height);
// `frames` images of one size stacked as the pages of an animation.
VipsImageRef animation(const std::vector<std::vector<double>>& frame_colours, int width,
                       int height);

struct PngOptions {
  bool interlaced = false;
  bool palette = false;
};
std::string png_bytes(VipsImage* image, PngOptions options = {});
std::string jpeg_bytes(VipsImage* image);
std::string webp_bytes(VipsImage* image);
std::string gif_bytes(VipsImage* image);
std::string bmp_bytes(int width, int height);
// A PNG announcing `width` x `height` RGB whose pixel data stops after 16 bytes.
std::string png_without_pixels(uint32_t width, uint32_t height);

struct DecodedJpeg {
  int width = 0, height = 0, bands = 0;
  VipsBandFormat format = VIPS_FORMAT_NOTSET;
  std::vector<double> centre;  // the centre pixel, one value per band
};
DecodedJpeg decode_jpeg(const std::string& bytes);

struct JpegMarkers {
  uint8_t frame_marker = 0;  // 0xC0 baseline, 0xC2 progressive, ...
  int precision = 0;
  struct Component {
    int id, horizontal, vertical, table;
  };
  std::vector<Component> components;
  std::map<int, std::vector<int>> quant_tables;  // id -> 64 entries in zigzag order
  bool has_metadata = false;                     // an APP1 (Exif/XMP) or APP2 (ICC) segment
};
JpegMarkers read_jpeg_markers(const std::string& bytes);

}  // namespace tovra::images::test
