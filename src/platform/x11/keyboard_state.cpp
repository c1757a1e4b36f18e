// The X11 key state: both Ctrl keys read with one XQueryKeymap on a display connection of the
// reader's own, so it is opened on the polling thread and used there only.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>

#include "platform/keys.h"
#include "platform/x11/display.h"

namespace tovra::platform {
namespace {

class X11KeyboardState final : public KeyboardState {
 public:
  explicit X11KeyboardState(DisplayPtr display)
      : display_(std::move(display)),
        left_(XKeysymToKeycode(display_.get(), XK_Control_L)),
        right_(XKeysymToKeycode(display_.get(), XK_Control_R)) {}

  bool control_down() override {
    std::array<char, 32> keys{};
    XQueryKeymap(display_.get(), keys.data());
    return is_down(keys, left_) || is_down(keys, right_);
  }

 private:
  // Keycode 0 means the keysym has no key on this keyboard.
  static bool is_down(const std::array<char, 32>& keys, KeyCode code) {
    return code != 0 && (static_cast<unsigned char>(keys[code / 8]) >> (code % 8) & 1) != 0;
  }

  DisplayPtr display_;
  KeyCode left_;
  KeyCode right_;
};

}  // namespace

Result<std::unique_ptr<KeyboardState>> open_keyboard_state() {
  DisplayPtr display = open_display();
  if (!display) return error("cannot open display");
  return std::unique_ptr<KeyboardState>(std::make_unique<X11KeyboardState>(std::move(display)));
}

}  // namespace tovra::platform
