// Which application a window belongs to, read from the X server on an XcbLink: the window that
// has the keyboard focus, the client window an application made and named (the one carrying
// WM_STATE, inside a window manager's frame), its identity (the connection that made it,
// WM_CLIENT_LEADER, _NET_WM_PID with WM_CLIENT_MACHINE) and its WM_CLASS names. Runs on the
// link's thread.
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/primary_selection.h"
#include "platform/x11/xcb_link.h"

namespace tovra::platform {

class WindowClients {
 public:
  explicit WindowClients(XcbLink& link);

  // The window the keys go to now: the input focus, or under PointerRoot the top-level below the
  // pointer; none when no window has the focus.
  std::optional<xcb_window_t> focused_window();
  // The client window that holds `window` or lies inside it; `window`'s top-level when no window
  // on the way carries WM_STATE (no window manager).
  xcb_window_t client_of(xcb_window_t window);
  ClientIdentity identity_of(xcb_window_t window);
  std::vector<std::string> class_names_of(xcb_window_t window);

 private:
  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    std::string bytes;
  };
  std::optional<Property> property(xcb_window_t window, xcb_atom_t name);
  std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t name);
  bool is_client(xcb_window_t window) { return property(window, wm_state_).has_value(); }
  std::optional<xcb_window_t> parent_of(xcb_window_t window);
  std::vector<xcb_window_t> children_of(xcb_window_t window);
  std::optional<xcb_window_t> client_below(xcb_window_t top);

  XcbLink& link_;
  uint32_t resource_mask_;
  xcb_atom_t wm_state_, wm_client_leader_, net_wm_pid_;
};

}  // namespace tovra::platform
