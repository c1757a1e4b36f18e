/*
 * Forwards window commands from the page to the overlay and the host, and answers the permission
 * commands with constants. The forwarding calls report no failure here, so null means only that
 * the call was made; finish_onboarding can also fail on its database write.
 */
#include "app/commands_overlay.h"

#include "overlay/overlay.h"

namespace tovra::app {

Answer notify_frontend_ready(host::Host& app) {
  overlay::notify_frontend_ready(app);
  return Json(nullptr);
}

Answer notify_overlay_hidden() {
  overlay::notify_overlay_hidden();
  return Json(nullptr);
}

Answer set_window_frame(host::Host& app, double x, double y, double width, double height) {
  overlay::set_window_frame(app, x, y, width, height);
  return Json(nullptr);
}

Answer finish_onboarding(store::Database& db, host::Host& app) {
  // The write comes first: if it fails, the page gets the error and the main window is not resized
  // or shown.
  TOVRA_TRY(store::write_onboarding_complete(db));
  overlay::resize_and_show_main_window(app);
  return Json(nullptr);
}

Answer quit_and_relaunch(host::Host& app) {
  app.restart();
  return Json(nullptr);  // only reached where restarting does not end the process
}

Answer check_accessibility_permission() {
  return Json(false);
}

Answer check_screen_recording_permission() {
  return Json(false);
}

Answer check_screen_recording_tcc_granted() {
  return Json(false);
}

Answer open_accessibility_settings() {
  // A fixed error rather than null, so the page can tell that no settings window was opened.
  return error("Accessibility settings shortcut is only supported on macOS");
}

Answer open_screen_recording_settings() {
  return error("Screen recording settings shortcut is only supported on macOS");
}

Answer request_screen_recording_access() {
  return Json(nullptr);
}

}  // namespace tovra::app
