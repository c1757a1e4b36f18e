/*
 * Takes a picture of the screen with the overlay out of the way, then returns it as Base64 or
 * saves it in the image store. Both routes go through capture_screen_png. Hide and restore are
 * only posted to the UI thread, and the timed wait between them gives the hide time to take
 * effect. Callers must be off the UI thread, since blocking it would hold back the posted hide.
 */
#include "images/screen_capture_flow.h"

#include <exception>
#include <future>
#include <memory>

#include "host/runtime.h"
#include "images/image_store.h"
#include "overlay/overlay.h"
#include "util/base64.h"

namespace tovra::images {

namespace {

// Sleeps on the runtime's timer: the timer wakes this task instead of a pool thread sleeping.
void wait_on_timer(host::Runtime& runtime, std::chrono::milliseconds delay) {
  // Shared with the callback, so the promise survives until set_value has finished even if the
  // waiter wakes and returns first.
  auto done = std::make_shared<std::promise<void>>();
  auto woken = done->get_future();
  runtime.after(delay, [done] { done->set_value(); });
  woken.wait();
}

}  // namespace

void hide_overlay_for_capture(host::Host& app) {
  app.post_to_ui([&app] {
    if (host::Window* window = app.find_window(overlay::main_window_label)) (void)window->hide();
  });
}

void restore_overlay_after_capture(host::Host& app) {
  app.post_to_ui([&app] {
    host::Window* window = app.find_window(overlay::main_window_label);
    if (!window) return;
    (void)window->show();
    (void)window->set_focus();
  });
}

Result<std::string> capture_screen_png(host::Host& app, platform::ScreenCapture& screen) {
  hide_overlay_for_capture(app);
  wait_on_timer(app.runtime(), capture_hide_delay);
  auto png = screen.capture_png();
  // Runs before the result is looked at, so a failed capture also brings the window back.
  restore_overlay_after_capture(app);
  return png;
}

Result<std::string> capture_screenshot(host::Host& app, platform::ScreenCapture& screen) {
  auto png = capture_screen_png(app, screen);
  if (!png) return png;
  return base64_encode(*png);
}

Result<std::string> capture_full_screen(host::Host& app, platform::ScreenCapture& screen,
                                        DecodeBudget& budget) {
  // Resolved first, so that a failure here ends the call before the window is hidden.
  auto app_data_dir = app.app_data_dir();
  if (!app_data_dir) return error("failed to resolve app data dir: " + app_data_dir.error());
  auto png = capture_screen_png(app, screen);
  if (!png) return png;
  auto saved = app.runtime().spawn_blocking([dir = *app_data_dir, bytes = std::move(*png),
                                             &budget] { return save_image(dir, bytes, budget); });
  try {
    // Waits for the save, which keeps the borrowed `budget` valid meanwhile, and rethrows what the
    // task threw.
    return saved.get();
  } catch (const std::exception& failure) {
    return error(std::string("image save task failed: ") + failure.what());
  }
}

}  // namespace tovra::images
