// An owned Xlib connection to the X server that DISPLAY names. Each user opens one of its own and
// uses it on one thread (or under a lock of its own): Xlib connections are not shared here.
#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace tovra::platform {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A new connection, or null when the server cannot be reached; each caller says why in its own
// words.
inline DisplayPtr open_display() {
  return DisplayPtr(XOpenDisplay(nullptr));
}

}  // namespace tovra::platform
