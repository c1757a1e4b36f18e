// KeyboardState: whether a Ctrl key is held right now, read straight from the system's key
// state (no hook, no hot key). One instance belongs to the thread that polls it; not thread-safe.
// Back ends: X11 (XQueryKeymap on a display connection of its own) and Windows
// (GetAsyncKeyState); the build picks one.
#pragma once

#include <memory>

#include "util/result.h"

namespace tovra::platform {

class KeyboardState {
 public:
  virtual ~KeyboardState() = default;
  // True while either Ctrl key (left or right) is down. Never fails: an unreadable state is up.
  virtual bool control_down() = 0;
};

// The key state of this platform, opened on the thread that will poll it. Fails when the system
// cannot be asked (X11: "cannot open display").
Result<std::unique_ptr<KeyboardState>> open_keyboard_state();

}  // namespace tovra::platform
