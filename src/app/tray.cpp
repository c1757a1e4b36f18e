/*
 * Describes the tray's menu and icon for the host and handles their events. The menu and the icon
 * reach the overlay by separate handlers, and quitting goes through the shared generation state
 * first.
 */
#include "app/tray.h"

#include "engine/generation_state.h"
#include "overlay/overlay.h"

namespace tovra::app {

host::TrayMenuSpec make_tray_menu(host::Host& app, SharedState& state) {
  host::TrayMenuSpec menu;
  menu.items = {{std::string(tray_item_show), "Open " + std::string(host::product_name)},
                {std::string(tray_item_quit), "Quit"}};
  // Captures by reference, so `app` and `state` must outlive the menu.
  menu.on_menu = [&app, &state](const std::string& id) { tray_menu_event_handler(app, state, id); };
  return menu;
}

host::TraySpec make_tray_spec(host::Host& app) {
  host::TraySpec spec;
  spec.tooltip = std::string(tray_tooltip);
  spec.menu_on_left_click = true;
  spec.on_icon = [&app](const host::TrayIconEvent& event) { tray_icon_click_handler(app, event); };
  return spec;
}

void tray_icon_click_handler(host::Host& app, const host::TrayIconEvent& event) {
  using Event = host::TrayIconEvent;
  // Acting on the press as well would toggle twice per click and leave the overlay as it was.
  if (event.kind == Event::Kind::click && event.button == Event::Button::right &&
      event.state == Event::State::up)
    overlay::toggle_overlay(app, {});
}

namespace {

// The lookup can give null: setup makes the tray before it registers the engine objects.
void quit(host::Host& app, SharedState& state) {
  if (auto* generation = state.find<engine::GenerationState>())
    generation->cancel_generation_token();
  app.exit(0);
}

}  // namespace

void tray_menu_event_handler(host::Host& app, SharedState& state, std::string_view item_id) {
  if (item_id == tray_item_show) {
    overlay::show_overlay(app, {});
  } else if (item_id == tray_item_quit) {
    quit(app, state);
  }
}

}  // namespace tovra::app
