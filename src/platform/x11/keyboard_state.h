// The X11 key state: both Ctrl keys read with one XQueryKeymap on a display connection of the
// reader's own. Open it on the thread that polls it, and use it there only.
#pragma once

#include <memory>

#include "platform/keys.h"
#include "util/result.h"

namespace tovra::platform {

// Opens a connection to $DISPLAY; fails with "cannot open display".
Result<std::unique_ptr<KeyboardState>> open_x11_keyboard_state();

}  // namespace tovra::platform
