// The X11 capture layer and the capture flow on a real X server (scripts/with-desktop): the
// picture has the root window's size and shows what is on screen, and the window standing in
// for the overlay is off the screen while the picture is taken and mapped again after it.
#include <gtest/gtest.h>

#include <thread>

#include "host/headless/headless_host.h"
#include "images/png_encoder.h"
#include "images/screen_capture_flow.h"
#include "images/vips_image.h"
#include "platform/x11/screen_capture.h"
#include "util/base64.h"

// Xlib's macros (None, Status, Bool) clash with gtest's names: it comes last.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace tovra {
namespace {

using namespace std::chrono_literals;

// Lets a unique_ptr own the Xlib connection. unique_ptr never calls its deleter on null, so a test
// skipped before XOpenDisplay closes nothing.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// A borderless, override-redirect window of one colour that the test maps and unmaps.
class ColourWindow final : public host::Window {
 public:
  // Creates the window unmapped: nothing is on screen until show(). Override-redirect keeps a
  // window manager from moving or decorating it, so the given coordinates are the ones in the
  // picture.
  ColourWindow(Display* display, int x, int y, int width, int height, unsigned long pixel)
      : display_(display) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = pixel;
    // The value mask names the attributes the server reads; a field set above without its CW flag
    // here would be ignored.
    window_ = XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(width),
                            unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
  }
  // Needs the connection still open, so a ColourWindow must be destroyed before the fixture's
  // display_; as a local of the test body it is.
  ~ColourWindow() override { XDestroyWindow(display_, window_); }

  Result<void> show() override { return change(true); }
  Result<void> hide() override { return change(false); }
  Result<void> set_focus() override { return success(); }
  Result<void> minimize() override { return success(); }
  Result<void> set_size(double, double) override { return success(); }
  Result<void> set_position(double, double) override { return success(); }
  bool is_visible() const override { return mapped_; }

 private:
  Result<void> change(bool mapped) {
    if (mapped)
      XMapRaised(display_, window_);
    else
      XUnmapWindow(display_, window_);
    // Xlib buffers requests. This sends the map or unmap and waits until the server has handled
    // it, so a capture that follows cannot run ahead of it.
    XSync(display_, False);
    mapped_ = mapped;
    std::this_thread::sleep_for(50ms);  // let the server repaint what was under it
    return success();
  }
  Display* display_;
  ::Window window_;
  // The last state asked for through show() or hide(), not one queried from the server.
  bool mapped_ = false;
};

// The headless host, with a real X window as "main".
class X11Host final : public host::Host {
 public:
  // Keeps only a reference, so the window must outlive the host.
  explicit X11Host(host::Window& main) : main_(main) {}
  bool on_ui_thread() const override { return inner_.on_ui_thread(); }
  void post_to_ui(std::function<void()> task) override { inner_.post_to_ui(std::move(task)); }
  host::Window* find_window(std::string_view label) override {
    return label == "main" ? &main_ : nullptr;
  }
  Result<void> emit(std::string_view, const Json&) override { return success(); }
  std::shared_ptr<host::Channel> channel_from(const Json&) override { return nullptr; }
  Result<void> create_tray_menu(host::TrayMenuSpec) override { return success(); }
  Result<void> load_tray_image(std::string_view) override { return success(); }
  Result<void> create_tray(host::TraySpec) override { return success(); }
  void exit(int) override {}
  void restart() override {}
  Result<std::filesystem::path> app_data_dir() const override { return error("unused"); }
  Result<std::filesystem::path> app_local_data_dir() const override { return error("unused"); }
  host::Runtime& runtime() override { return inner_.runtime(); }
  // Waits for an empty task on the UI thread, as a barrier behind the tasks posted before it.
  void drain() {
    inner_.run_on_ui_and_wait([] {});
  }

 private:
  host::Window& main_;
  host::headless::HeadlessHost inner_;
};

// The RGB value at (x, y) of a PNG.
std::vector<double> pixel_of(const std::string& png, int x, int y, int* width, int* height) {
  EXPECT_TRUE(images::ensure_vips());
  VipsImage* image = nullptr;
  // vips reads the buffer in place without copying it, so `png` has to stay alive while the image
  // is used. The trailing nullptr ends the variadic option list.
  EXPECT_EQ(vips_pngload_buffer(const_cast<char*>(png.data()), png.size(), &image, nullptr), 0);
  images::VipsImageRef owned(image);
  *width = vips_image_get_width(image);
  *height = vips_image_get_height(image);
  double* values = nullptr;
  int count = 0;
  // Allocates one double per band, so the result has three values for RGB and four with alpha; the
  // caller frees the array with g_free.
  EXPECT_EQ(vips_getpoint(image, &values, &count, x, y, nullptr), 0);
  std::vector<double> pixel(values, values + count);
  g_free(values);
  return pixel;
}

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-desktop)";
    display_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(display_);
    screen_width_ = DisplayWidth(display_.get(), DefaultScreen(display_.get()));
    screen_height_ = DisplayHeight(display_.get(), DefaultScreen(display_.get()));
  }
  // The pixel value for full red in the default colormap. X channels have 16 bits, so 0xFFFF comes
  // out as 255 in an 8-bit picture; green and blue stay 0.
  unsigned long red() {
    XColor colour{};
    colour.red = 0xFFFF;
    XAllocColor(display_.get(), DefaultColormap(display_.get(), DefaultScreen(display_.get())),
                &colour);
    return colour.pixel;
  }

  std::unique_ptr<Display, DisplayCloser> display_;
  int screen_width_ = 0, screen_height_ = 0;
};

TEST_F(X11Capture, PictureHasTheScreensSizeAndContent) {
  // Covers x 100 to 299 and y 120 to 269, so the point (200, 200) read below lies well inside.
  ColourWindow window(display_.get(), 100, 120, 200, 150, red());
  ASSERT_TRUE(window.show());
  platform::X11ScreenCapture screen(images::encode_png);
  auto png = screen.capture_png();
  ASSERT_TRUE(png) << png.error();
  int width = 0, height = 0;
  auto inside = pixel_of(*png, 200, 200, &width, &height);
  EXPECT_EQ(width, screen_width_);
  EXPECT_EQ(height, screen_height_);
  // Comparing whole vectors also requires exactly three bands: an alpha channel would fail here.
  EXPECT_EQ(inside, (std::vector<double>{255, 0, 0}));
}

TEST_F(X11Capture, OverlayIsOffTheScreenDuringTheCaptureAndBackAfter) {
  ColourWindow overlay(display_.get(), 100, 120, 200, 150, red());
  X11Host app(overlay);
  app.post_to_ui([&] { (void)overlay.show(); });
  // The overlay must be up before the capture starts, or its absence from the picture would prove
  // nothing.
  app.drain();
  platform::X11ScreenCapture screen(images::encode_png);
  auto base64 = images::capture_screenshot(app, screen);
  ASSERT_TRUE(base64) << base64.error();
  auto png = base64_decode(*base64);
  ASSERT_TRUE(png);
  int width = 0, height = 0;
  // The same point is red while the overlay is mapped, as the test above shows.
  EXPECT_NE(pixel_of(*png, 200, 200, &width, &height), (std::vector<double>{255, 0, 0}))
      << "the overlay was in the picture";
  EXPECT_EQ(width, screen_width_);
  // Lets UI tasks still queued by the capture flow finish before the visibility is read.
  app.drain();
  EXPECT_TRUE(overlay.is_visible());
}

// Uses no fixture, so it runs without an X server too.
TEST(X11CaptureWithoutServer, FailsWithTheCaptureText) {
  const char* old = ::getenv("DISPLAY");
  // Copied because setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  ::setenv("DISPLAY", ":9999", 1);
  auto pixels = platform::capture_root_window();
  // DISPLAY is put back before the assertions, since a failed ASSERT returns at once and would
  // leave later tests with the wrong display.
  if (old)
    ::setenv("DISPLAY", saved.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
  ASSERT_FALSE(pixels);
  EXPECT_EQ(pixels.error(), "failed to capture screen: cannot open display \":9999\"");
}

}  // namespace
}  // namespace tovra
