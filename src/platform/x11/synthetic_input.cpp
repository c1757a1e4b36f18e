// The copy shortcut through the XTest extension, on a display connection of its own that a
// mutex serialises.
#include "platform/synthetic_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>

#include "platform/x11/display.h"

namespace tovra::platform {
namespace {

class XTestInput final : public SyntheticInput {
 public:
  explicit XTestInput(DisplayPtr display)
      : display_(std::move(display)),
        control_(XKeysymToKeycode(display_.get(), XK_Control_L)),
        c_(XKeysymToKeycode(display_.get(), XK_c)) {}

  void send_copy_shortcut() override {
    // XKeysymToKeycode gives 0 for a keysym that no key of the layout produces; then nothing is
    // sent rather than half a shortcut.
    if (control_ == 0 || c_ == 0) return;
    // Held for the whole sequence, so two callers cannot mix their presses and releases on the
    // shared connection.
    std::lock_guard guard(mutex_);
    Display* display = display_.get();
    XTestFakeKeyEvent(display, control_, True, CurrentTime);
    XTestFakeKeyEvent(display, c_, True, CurrentTime);
    XTestFakeKeyEvent(display, c_, False, CurrentTime);
    // Released last, so that c goes down and up while Control is held.
    XTestFakeKeyEvent(display, control_, False, CurrentTime);
    XFlush(display);
  }

 private:
  std::mutex mutex_;
  // Declared before the key codes because members are initialised in this order and both codes are
  // looked up on it.
  DisplayPtr display_;
  KeyCode control_;
  KeyCode c_;
};

}  // namespace

Result<std::unique_ptr<SyntheticInput>> open_synthetic_input() {
  DisplayPtr display = open_display();
  if (!display) return error("cannot open display");
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor))
    return error("XTest extension missing");
  return std::unique_ptr<SyntheticInput>(std::make_unique<XTestInput>(std::move(display)));
}

}  // namespace tovra::platform
