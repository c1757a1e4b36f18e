// The tray icon's menu and handlers. The handlers run on the UI thread; the icon is built once
// by the setup step and never changed.
#pragma once

#include <string_view>

#include "app/shared_state.h"
#include "host/host.h"
#include "host/identity.h"

namespace tovra::app {

inline constexpr std::string_view tray_tooltip = host::product_name;
inline constexpr std::string_view tray_item_show = "show";
inline constexpr std::string_view tray_item_quit = "quit";

// Items `show` ("Open Idrevan Plenx") then `quit` ("Quit"), with the menu handler below bound to
// `app` and `state`.
host::TrayMenuSpec make_tray_menu(host::Host& app, SharedState& state);
// The tooltip, the menu on either button and the icon handler below bound to `app`.
host::TraySpec make_tray_spec(host::Host& app);

// Toggles the overlay (no quote) on a release of the right button; ignores every other event.
void tray_icon_click_handler(host::Host& app, const host::TrayIconEvent& event);

// `show`: shows the overlay with no quote. `quit`: cancels a running answer, then exits with
// status 0. Other ids are ignored.
void tray_menu_event_handler(host::Host& app, SharedState& state, std::string_view item_id);

}  // namespace tovra::app
