/*
 * Reads the X root window into packed 8-bit RGB and hands it to the PNG encoder. Each capture
 * opens a connection, silences its errors, asks for the window's size, and then tries a
 * shared-memory image. If any step of that fails, it falls back to an image sent over the
 * connection. Both routes end in the same pixel conversion, which follows the colour masks and
 * byte order the image reports.
 */
#include "platform/x11/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/x11/display.h"

namespace tovra::platform {

namespace {

constexpr const char* capture_failed = "failed to capture screen: ";

struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImageRef = std::unique_ptr<XImage, ImageDestroyer>;

// A per-connection filter: every error on our own connection is dropped, so a refused
// shared-memory attach or a failed request never reaches the process-wide handler (which by
// default ends the process). Failures show in the requests' own results instead.
Bool drop_error(Display*, XErrorEvent*, xError*) {
  // False tells Xlib that the error is dealt with and must not go on to the error handler.
  return False;
}

void silence_errors(Display* display) {
  // Covers every nonzero 8-bit code, because extensions such as MIT-SHM get their error codes from
  // the server at run time.
  for (int code = 1; code < 256; ++code) XESetWireToError(display, code, drop_error);
}

// One colour channel of a pixel value as 8 bits.
struct Channel {
  // A mask of 0xF800 gives shift 11 and 5 bits. The zero test keeps the shift at 0 for an empty
  // mask, where countr_zero would return the full width of the type.
  explicit Channel(unsigned long mask)
      : mask(mask), shift(mask ? std::countr_zero(mask) : 0), bits(std::popcount(mask)) {}
  uint8_t of(unsigned long pixel) const {
    if (bits == 0) return 0;
    unsigned long value = (pixel & mask) >> shift;
    // Wider channels keep their top 8 bits: 10-bit 1023 becomes 255. Narrower ones are scaled so
    // that their maximum reaches 255: in 5 bits, 31 becomes 255 and 16 becomes 131.
    if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
    return static_cast<uint8_t>(value * 255 / ((1ul << bits) - 1));
  }
  unsigned long mask;
  int shift;
  int bits;
};

RgbImage to_rgb(XImage* image) {
  RgbImage out;
  out.width = image->width;
  out.height = image->height;
  out.pixels.resize(size_t(out.width) * size_t(out.height) * 3);
  Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
  bool native_order =
      (image->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
  // Only 32-bit pixels in this machine's byte order can be copied straight out of the row;
  // XGetPixel handles the other layouts, at the cost of a call per pixel.
  bool direct = image->bits_per_pixel == 32 && native_order;
  char* to = out.pixels.data();
  for (int y = 0; y < image->height; ++y) {
    // Rows are stepped by bytes_per_line, since they may be padded beyond the pixels' own width.
    const char* row = image->data + size_t(y) * size_t(image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel;
      if (direct) {
        uint32_t value;
        std::memcpy(&value, row + size_t(x) * 4, 4);
        pixel = value;
      } else {
        pixel = XGetPixel(image, x, y);
      }
      *to++ = static_cast<char>(red.of(pixel));
      *to++ = static_cast<char>(green.of(pixel));
      *to++ = static_cast<char>(blue.of(pixel));
    }
  }
  return out;
}

// A shared-memory segment that the server attaches for one image; detached and freed on exit.
class SharedImage {
 public:
  // Every early return leaves attached_ false, which makes read() return null and sends the caller
  // to the fallback.
  SharedImage(Display* display, Visual* visual, int depth, int width, int height)
      : display_(display) {
    image_.reset(XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &info_,
                                 unsigned(width), unsigned(height)));
    if (!image_) return;
    info_.shmid =
        shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
    if (info_.shmid < 0) return;
    void* address = shmat(info_.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(info_.shmid, IPC_RMID, nullptr);
      return;
    }
    info_.shmaddr = image_->data = static_cast<char*>(address);
    info_.readOnly = False;
    // A true result means only that the request was sent. If the server refuses the segment, that
    // shows later, when XShmGetImage fails.
    attached_ = XShmAttach(display, &info_) != 0;
    // Makes the server process the attach before the segment is marked for removal, after which a
    // new attach may be refused. Marking it this early means the system frees it even if this
    // process dies.
    XSync(display, False);
    shmctl(info_.shmid, IPC_RMID, nullptr);  // freed once both sides have let go
  }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;
  ~SharedImage() {
    if (attached_) {
      XShmDetach(display_, &info_);
      XSync(display_, False);
    }
    if (info_.shmaddr) shmdt(info_.shmaddr);
    if (image_) image_->data = nullptr;  // not Xlib's to free
  }

  // The root window's pixels, or null when the server could not use the segment.
  XImage* read(Window root) {
    if (!attached_ || !image_) return nullptr;
    return XShmGetImage(display_, root, image_.get(), 0, 0, AllPlanes) ? image_.get() : nullptr;
  }

 private:
  // Borrowed: the connection must stay open until the destructor has sent its detach.
  Display* display_;
  XShmSegmentInfo info_{};
  ImageRef image_;
  bool attached_ = false;
};

}  // namespace

Result<RgbImage> capture_root_window() {
  // Declared before the images so that it is closed after they are destroyed.
  DisplayPtr display = open_display();
  if (!display) {
    const char* name = XDisplayName(nullptr);
    return error(std::string(capture_failed) + "cannot open display \"" + (name ? name : "") +
                 "\"");
  }
  silence_errors(display.get());
  Window root = DefaultRootWindow(display.get());
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display.get(), root, &attributes))
    return error(std::string(capture_failed) + "cannot read the root window's size");

  if (XShmQueryExtension(display.get())) {
    SharedImage shared(display.get(), attributes.visual, attributes.depth, attributes.width,
                       attributes.height);
    // The pixels are copied out before `shared` goes out of scope and its memory is unmapped.
    if (XImage* image = shared.read(root)) return to_rgb(image);
  }
  ImageRef image(XGetImage(display.get(), root, 0, 0, unsigned(attributes.width),
                           unsigned(attributes.height), AllPlanes, ZPixmap));
  if (!image) return error(std::string(capture_failed) + "the X server returned no image");
  return to_rgb(image.get());
}

Result<std::string> X11ScreenCapture::capture_png() {
  auto pixels = capture_root_window();
  if (!pixels) return std::move(pixels).take_error();
  auto png = encode_png_(*pixels);
  // Only the encoder's error needs the prefix; errors from capture_root_window already carry it.
  if (!png) return error(std::string(capture_failed) + png.error());
  return png;
}

std::unique_ptr<ScreenCapture> make_screen_capture(PngEncoder encode_png) {
  return std::make_unique<X11ScreenCapture>(std::move(encode_png));
}

}  // namespace tovra::platform
