// KeyboardState: whether a Ctrl key is held right now, read straight from the system's key
// state (no hook, no hot key). One instance belongs to the thread that polls it; not thread-safe.
#pragma once

namespace tovra::platform {

class KeyboardState {
 public:
  virtual ~KeyboardState() = default;
  // True while either Ctrl key (left or right) is down. Never fails: an unreadable state is up.
  virtual bool control_down() = 0;
};

}  // namespace tovra::platform
