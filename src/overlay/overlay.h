// Native control of the overlay window "main": the two process-wide flags, showing, toggling,
// close-to-hide, the visibility event and moving/resizing. The back end shows the window itself
// but only asks the page to hide it. Everything here runs on the UI thread; the flags are atomics
// because the activator reads `overlay_visible` from its own threads.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "util/json.h"

namespace tovra::overlay {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view visibility_event = "tovra://visibility";
inline constexpr std::string_view state_show = "show";
inline constexpr std::string_view state_hide_request = "hide-request";

// The back end's belief that the overlay is on screen; initially false. Changed only by exchange.
std::atomic<bool>& overlay_visible();
// True until the first notify_frontend_ready of the process. Changed only by exchange.
std::atomic<bool>& initial_show_pending();

// What showing or toggling hands over: the captured selection, if any.
struct CapturedContext {
  std::optional<std::string> selected_text;
};

// {state, selected_text, window_x, window_y, screen_bottom_y}; the coordinates are always null.
Json visibility_payload(std::string_view state, const std::optional<std::string>& selected_text);
// Emits `tovra://visibility` to every page; a failure is dropped.
void emit_visibility_event(host::Host& app, std::string_view state,
                           const std::optional<std::string>& selected_text);

// Sets the flag; when it was clear, shows and focuses "main" and emits "show".
void show_overlay(host::Host& app, CapturedContext request);
// Shows a hidden overlay, or asks the page to hide a visible one ("hide-request").
void toggle_overlay(host::Host& app, CapturedContext request);
// A close request of "main" (the host refuses the close itself): turns it into a hide request.
void on_main_window_close_requested(host::Host& app);

// The first call of the process shows the overlay; later calls do nothing.
void notify_frontend_ready(host::Host& app);
// The page has hidden the window: clears the flag, no event.
void notify_overlay_hidden();

struct WindowFrame {
  double x = 0, y = 0, width = 0, height = 0;
};
// Null when any value is not finite; otherwise width and height clamped to 1..10000.
std::optional<WindowFrame> checked_window_frame(double x, double y, double width, double height);
// Moves then resizes "main" (logical pixels) when the frame is valid; failures are dropped.
void set_window_frame(host::Host& app, double x, double y, double width, double height);

// After onboarding: "main" becomes 600 x 80 (when it exists), then show_overlay with no text.
void resize_and_show_main_window(host::Host& app);

}  // namespace tovra::overlay
