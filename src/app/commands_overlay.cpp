#include "app/commands_overlay.h"

#include "overlay/overlay.h"
#include "store/database.h"

namespace tovra::app {

namespace {

Answer notify_frontend_ready(Invocation& call) {
  overlay::notify_frontend_ready(call.app());
  return Json(nullptr);
}

Answer notify_overlay_hidden(Invocation&) {
  overlay::notify_overlay_hidden();
  return Json(nullptr);
}

Answer set_window_frame(Invocation& call) {
  auto x = call.number("x");
  if (!x) return std::move(x).take_error();
  auto y = call.number("y");
  if (!y) return std::move(y).take_error();
  auto width = call.number("width");
  if (!width) return std::move(width).take_error();
  auto height = call.number("height");
  if (!height) return std::move(height).take_error();
  overlay::set_window_frame(call.app(), *x, *y, *width, *height);
  return Json(nullptr);
}

Answer finish_onboarding(Invocation& call) {
  auto db = call.state<store::Database>("db");
  if (!db) return std::move(db).take_error();
  TOVRA_TRY(store::write_onboarding_complete(**db));
  overlay::resize_and_show_main_window(call.app());
  return Json(nullptr);
}

Answer quit_and_relaunch(Invocation& call) {
  call.app().restart();
  return Json(nullptr);  // only reached where restarting does not end the process
}

Answer answer_false(Invocation&) {
  return Json(false);
}
Answer answer_null(Invocation&) {
  return Json(nullptr);
}

Handler fails_with(const char* text) {
  return [text](Invocation&) -> Answer { return error(text); };
}

}  // namespace

void register_overlay_commands(CommandTable& table) {
  constexpr RunsOn ui = RunsOn::ui_thread;
  table.add({"notify_frontend_ready", ui, notify_frontend_ready});
  table.add({"notify_overlay_hidden", ui, notify_overlay_hidden});
  table.add({"set_window_frame", ui, set_window_frame});
  table.add({"finish_onboarding", ui, finish_onboarding});
  table.add({"quit_and_relaunch", ui, quit_and_relaunch});
  table.add({"check_accessibility_permission", ui, answer_false});
  table.add({"check_screen_recording_permission", ui, answer_false});
  table.add({"check_screen_recording_tcc_granted", ui, answer_false});
  table.add({"open_accessibility_settings", ui,
             fails_with("Accessibility settings shortcut is only supported on macOS")});
  table.add({"open_screen_recording_settings", ui,
             fails_with("Screen recording settings shortcut is only supported on macOS")});
  table.add({"request_screen_recording_access", ui, answer_null});
}

}  // namespace tovra::app
