// Image benchmarks, one mode per process so each one's peak memory can be read by the caller:
//   images_bench fixtures DIR           writes screenshot.png and photo.png (3840 x 2160)
//   images_bench save FILE DIR N        save_image of FILE into DIR, N times; prints the median ms
//   images_bench capture DIR N          the full-screen capture flow on $DISPLAY into DIR, N
//                                       times; prints the median ms without the 220 ms wait
//   images_bench huge-fixture FILE SIDE writes a SIDE x SIDE JPEG (what a camera or a scan gives)
//   images_bench concurrent FILE DIR N  N saves of FILE into DIR at once, as the page sends its
//                                       attachments; prints how many were stored
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/headless/headless_host.h"
#include "images/image_store.h"
#include "images/png_encoder.h"
#include "images/screen_capture_flow.h"
#include "images/vips_image.h"
#include "platform/x11/screen_capture.h"

namespace {

using namespace tovra;
using Clock = std::chrono::steady_clock;
using images::VipsImageRef;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "images_bench: %s\n", why.c_str());
  std::exit(1);
}

VipsImageRef checked(int failed, VipsImage* const& out, const char* what) {
  if (failed != 0 || !out) fail(std::string(what) + ": " + images::take_vips_error());
  return VipsImageRef(out);
}

VipsImageRef linear(VipsImage* in, std::vector<double> a, std::vector<double> b) {
  VipsImage* out = nullptr;
  return checked(vips_linear(in, &out, a.data(), b.data(), int(a.size()), nullptr), out, "linear");
}

// Flat panels and dense dark strokes standing in for text: what a desktop screenshot looks like
// to a PNG decoder and a resampler.
VipsImageRef screenshot_like(int width, int height) {
  VipsImage* out = nullptr;
  auto xy = checked(vips_xyz(&out, width, height, nullptr), out, "xyz");
  auto x = checked(vips_extract_band(xy.get(), &out, 0, nullptr), out, "x");
  auto y = checked(vips_extract_band(xy.get(), &out, 1, nullptr), out, "y");
  // Panels: the colour changes every 480 x 270 pixels.
  auto fx = checked(vips_floor(linear(x.get(), {1.0 / 480}, {0}).get(), &out, nullptr), out, "fx");
  auto fy = checked(vips_floor(linear(y.get(), {1.0 / 270}, {0}).get(), &out, nullptr), out, "fy");
  auto sum = checked(vips_add(fx.get(), fy.get(), &out, nullptr), out, "add");
  auto panels = linear(sum.get(), {37, 71, 113}, {30, 60, 90});
  auto wrapped = checked(vips_remainder_const1(panels.get(), &out, 200, nullptr), out, "mod");
  auto base = linear(wrapped.get(), {1, 1, 1}, {40, 40, 40});
  // Text: short dark strokes in 10 of every 18 rows, from a noise threshold.
  auto noise = checked(vips_gaussnoise(&out, width, height, "sigma", 40.0, "seed", 7, nullptr), out,
                       "noise");
  auto strokes = checked(vips_moreeq_const1(noise.get(), &out, 175, nullptr), out, "strokes");
  auto rows = checked(vips_remainder_const1(y.get(), &out, 18, nullptr), out, "rows");
  auto in_line = checked(vips_less_const1(rows.get(), &out, 10, nullptr), out, "lines");
  auto text = checked(vips_andimage(strokes.get(), in_line.get(), &out, nullptr), out, "and");
  auto black = checked(vips_black(&out, width, height, "bands", 3, nullptr), out, "black");
  auto ink = linear(black.get(), {1, 1, 1}, {20, 20, 25});
  auto mixed =
      checked(vips_ifthenelse(text.get(), ink.get(), base.get(), &out, nullptr), out, "ifthenelse");
  auto cast = checked(vips_cast_uchar(mixed.get(), &out, nullptr), out, "cast");
  return checked(vips_copy(cast.get(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr),
                 out, "copy");
}

// Smooth colour noise: no flat areas, like a photograph.
VipsImageRef photo_like(int width, int height) {
  VipsImage* out = nullptr;
  std::vector<VipsImageRef> bands;
  for (int band = 0; band < 3; ++band) {
    auto noise = checked(vips_gaussnoise(&out, width, height, "mean", 110.0 + 15 * band, "sigma",
                                         70.0, "seed", band + 1, nullptr),
                         out, "noise");
    bands.push_back(checked(vips_gaussblur(noise.get(), &out, 2.0, nullptr), out, "blur"));
  }
  VipsImage* parts[3] = {bands[0].get(), bands[1].get(), bands[2].get()};
  auto joined = checked(vips_bandjoin(parts, &out, 3, nullptr), out, "bandjoin");
  auto cast = checked(vips_cast_uchar(joined.get(), &out, nullptr), out, "cast");
  return checked(vips_copy(cast.get(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr),
                 out, "copy");
}

// Gradients with noise: every pixel differs, yet the file stays small enough to write quickly.
VipsImageRef huge_photo_like(int side) {
  VipsImage* out = nullptr;
  auto xy = checked(vips_xyz(&out, side, side, nullptr), out, "xyz");
  auto noise =
      checked(vips_gaussnoise(&out, side, side, "sigma", 8.0, "seed", 3, nullptr), out, "noise");
  auto x = checked(vips_extract_band(xy.get(), &out, 0, nullptr), out, "x");
  auto y = checked(vips_extract_band(xy.get(), &out, 1, nullptr), out, "y");
  double step = 255.0 / side;
  auto red =
      checked(vips_add(linear(x.get(), {step}, {0}).get(), noise.get(), &out, nullptr), out, "red");
  auto green = checked(vips_add(linear(y.get(), {step}, {0}).get(), noise.get(), &out, nullptr),
                       out, "green");
  auto blue = linear(noise.get(), {1}, {128});
  VipsImage* parts[3] = {red.get(), green.get(), blue.get()};
  auto joined = checked(vips_bandjoin(parts, &out, 3, nullptr), out, "bandjoin");
  auto cast = checked(vips_cast_uchar(joined.get(), &out, nullptr), out, "cast");
  return checked(vips_copy(cast.get(), &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr),
                 out, "copy");
}

void write_png(VipsImage* image, const std::string& path) {
  if (vips_pngsave(image, path.c_str(), nullptr) != 0)
    fail("pngsave " + path + ": " + images::take_vips_error());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!images::ensure_vips()) fail("libvips did not start");
  if (args.size() == 2 && args[0] == "fixtures") {
    write_png(screenshot_like(3840, 2160).get(), args[1] + "/screenshot.png");
    write_png(photo_like(3840, 2160).get(), args[1] + "/photo.png");
    return 0;
  }
  if (args.size() == 4 && args[0] == "save") {
    std::string bytes = read_file(args[1]);
    std::vector<double> times;
    for (int i = 0; i < std::stoi(args[3]); ++i) {
      auto start = Clock::now();
      auto path = images::save_image(args[2], bytes);
      times.push_back(ms_since(start));
      if (!path) fail(path.error());
    }
    std::printf("%.1f\n", median(times));
    return 0;
  }
  if (args.size() == 3 && args[0] == "huge-fixture") {
    if (vips_jpegsave(huge_photo_like(std::stoi(args[2])).get(), args[1].c_str(), "Q", 85,
                      nullptr) != 0)
      fail("jpegsave " + args[1] + ": " + images::take_vips_error());
    return 0;
  }
  if (args.size() == 4 && args[0] == "concurrent") {
    std::string bytes = read_file(args[1]);
    images::DecodeBudget budget;
    std::vector<std::thread> saves;
    std::vector<int> stored(std::stoul(args[3]), 0);
    for (size_t i = 0; i < stored.size(); ++i) {
      saves.emplace_back([&, i] {
        auto path = images::save_image(args[2], bytes, budget);
        if (!path) std::fprintf(stderr, "images_bench: save %zu: %s\n", i, path.error().c_str());
        stored[i] = path ? 1 : 0;
      });
    }
    for (auto& save : saves) save.join();
    std::printf("%d\n", int(std::count(stored.begin(), stored.end(), 1)));
    return 0;
  }
  if (args.size() == 3 && args[0] == "capture") {
    host::headless::HeadlessHost host;  // data directory from XDG_DATA_HOME
    platform::X11ScreenCapture screen(images::encode_png);
    images::DecodeBudget budget;
    std::vector<double> times;
    for (int i = 0; i < std::stoi(args[2]); ++i) {
      auto start = Clock::now();
      auto path = images::capture_full_screen(host, screen, budget);
      times.push_back(ms_since(start) - double(images::capture_hide_delay.count()));
      if (!path) fail(path.error());
    }
    std::printf("%.1f\n", median(times));
    return 0;
  }
  fail("usage: images_bench fixtures DIR | save FILE DIR N | capture DIR N");
}
