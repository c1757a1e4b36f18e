/*
 * Shows the overlay window, asks the page to hide it, and tells the page about both through one
 * event. The flag from overlay_visible decides whether a request does anything: exchange sets the
 * new state and returns the old one, so a repeated show or hide stops there. Window operations go
 * through the UI thread and look the window up by label when they run, so one that has gone by
 * then is skipped.
 */
#include "overlay/overlay.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tovra::overlay {

std::atomic<bool>& overlay_visible() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& initial_show_pending() {
  static std::atomic<bool> flag{true};
  return flag;
}

Json visibility_payload(std::string_view state, const std::optional<std::string>& selected_text) {
  Json payload = Json::object();
  payload["state"] = state;
  // No selection is sent as null, while an empty selection stays an empty string.
  payload["selected_text"] = selected_text ? Json(*selected_text) : Json(nullptr);
  payload["window_x"] = nullptr;
  payload["window_y"] = nullptr;
  payload["screen_bottom_y"] = nullptr;
  return payload;
}

void emit_visibility_event(host::Host& app, std::string_view state,
                           const std::optional<std::string>& selected_text) {
  (void)app.emit(visibility_event, visibility_payload(state, selected_text));
}

namespace {

// Runs a window operation on "main" through the UI thread; a missing window or a failure is
// dropped.
template <class Operation>
void on_main_window(host::Host& app, Operation operation) {
  app.run_on_ui_thread([&app, operation = std::move(operation)] {
    if (host::Window* window = app.find_window(main_window_label)) (void)operation(*window);
  });
}

void request_hide(host::Host& app) {
  // The flag clears as soon as the hide is requested, before the page acts, so a toggle right
  // after this one shows the overlay again.
  if (overlay_visible().exchange(false)) emit_visibility_event(app, state_hide_request, {});
}

}  // namespace

void show_overlay(host::Host& app, CapturedContext request) {
  // When the overlay already counts as visible, the call ends here and its selected text is not
  // sent.
  if (overlay_visible().exchange(true)) return;
  if (!app.find_window(main_window_label)) return;
  on_main_window(app, [](host::Window& window) { return window.show(); });
  on_main_window(app, [](host::Window& window) { return window.set_focus(); });
  emit_visibility_event(app, state_show, request.selected_text);
}

void toggle_overlay(host::Host& app, CapturedContext request) {
  // This load only picks the branch; the exchange in the chosen function makes the change, and
  // does nothing if another call got there first.
  if (!overlay_visible().load()) {
    show_overlay(app, std::move(request));
    return;
  }
  request_hide(app);
}

void on_main_window_close_requested(host::Host& app) {
  request_hide(app);
}

void notify_frontend_ready(host::Host& app) {
  if (initial_show_pending().exchange(false)) show_overlay(app, {});
}

void notify_overlay_hidden() {
  (void)overlay_visible().exchange(false);
}

std::optional<WindowFrame> checked_window_frame(double x, double y, double width, double height) {
  // Must precede the clamp, which would let NaN through because its comparisons are all false.
  // Finite extents are then bounded, 0 to 1 and 25000 to 10000, while x and y stay as given,
  // negative ones included.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
    return std::nullopt;
  auto clamp_extent = [](double extent) { return std::min(std::max(extent, 1.0), 10000.0); };
  return WindowFrame{x, y, clamp_extent(width), clamp_extent(height)};
}

void set_window_frame(host::Host& app, double x, double y, double width, double height) {
  auto frame = checked_window_frame(x, y, width, height);
  if (!frame) return;
  app.run_on_ui_thread([&app, frame = *frame] {
    host::Window* window = app.find_window(main_window_label);
    if (!window) return;
    (void)window->set_position(frame.x, frame.y);
    (void)window->set_size(frame.width, frame.height);
  });
}

void resize_and_show_main_window(host::Host& app) {
  // The size is set first, so a hidden window appears at its new size. An overlay already flagged
  // visible is resized, but neither shown nor announced again.
  app.run_on_ui_thread([&app] {
    if (host::Window* window = app.find_window(main_window_label)) (void)window->set_size(600, 80);
    show_overlay(app, {});
  });
}

}  // namespace tovra::overlay
