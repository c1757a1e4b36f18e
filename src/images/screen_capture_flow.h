// The screen-capture flow around a platform::ScreenCapture: hide the window "main", wait 220 ms
// on a timer (no worker thread is held for it), take the picture, then show and focus the window
// again whether the picture was taken or not. The window is handled directly on the UI thread:
// `overlay_visible` is not touched and no visibility event is sent. Blocking; thread-safe.
#pragma once

#include <chrono>
#include <string>

#include "host/host.h"
#include "images/decode_budget.h"
#include "platform/screen.h"
#include "util/result.h"

namespace tovra::images {

inline constexpr std::chrono::milliseconds capture_hide_delay{220};

// Posts the hide of "main" to the UI thread without waiting for it.
void hide_overlay_for_capture(host::Host& app);
// Posts show and focus of "main" to the UI thread without waiting for it.
void restore_overlay_after_capture(host::Host& app);

// Hide, wait, capture, restore: the PNG bytes or the capture's failure text.
Result<std::string> capture_screen_png(host::Host& app, platform::ScreenCapture& screen);

// The picture as padded Base64 of the PNG, at full size and not stored.
Result<std::string> capture_screenshot(host::Host& app, platform::ScreenCapture& screen);

// The picture stored through save_image on the blocking pool, decoded under `budget`: the new
// image's path.
Result<std::string> capture_full_screen(host::Host& app, platform::ScreenCapture& screen,
                                        DecodeBudget& budget);

}  // namespace tovra::images
