// XcbLink: one connection of our own to the X server with a hidden window that requests and
// owns selections, the atoms the clipboard needs, and waiting for events with a deadline. Errors
// of requests made without a reply come back as events and are passed on like any other. Used by
// one thread at a time.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

#include "util/result.h"

namespace tovra::platform {

using XcbClock = std::chrono::steady_clock;

struct FreeEvent {
  void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using XcbEvent = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

// Hands on the events that the one waiting does not want.
using XcbEventSink = std::function<void(const xcb_generic_event_t&)>;

struct ClipboardAtoms {
  xcb_atom_t clipboard, targets, timestamp, multiple, incr, utf8_string, atom, integer;
  xcb_atom_t delete_target, insert_selection, insert_property, save_targets;
  xcb_atom_t transfer;  // the property on our window that conversions land in
  xcb_atom_t clock;     // a property on our window changed to learn the server's time
};

// The kind of an event, without the bit that marks events sent by clients.
inline uint8_t event_kind(const xcb_generic_event_t& event) {
  return event.response_type & 0x7f;
}

class XcbLink {
 public:
  // Connects to $DISPLAY and makes the window; fails with a description when there is no
  // usable display.
  static Result<std::unique_ptr<XcbLink>> open();
  ~XcbLink();
  XcbLink(const XcbLink&) = delete;
  XcbLink& operator=(const XcbLink&) = delete;

  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t window() const { return window_; }
  // The root window of the screen the link was opened on.
  xcb_window_t root() const { return root_; }
  const ClipboardAtoms& atoms() const { return atoms_; }
  int file_descriptor() const { return xcb_get_file_descriptor(connection_); }
  bool broken() const { return xcb_connection_has_error(connection_) != 0; }
  // The most data one property change can carry.
  size_t max_property_bytes() const { return max_property_bytes_; }

  // The next event already received, without waiting.
  XcbEvent poll_event();
  // The first event that `wanted` accepts; every other event received meanwhile goes to
  // `elsewhere`. None once `deadline` has passed or the connection broke.
  XcbEvent wait_for(XcbClock::time_point deadline,
                    const std::function<bool(const xcb_generic_event_t&)>& wanted,
                    const XcbEventSink& elsewhere);
  // The atom of `name`, made when new; XCB_ATOM_NONE when the server does not answer.
  xcb_atom_t intern(std::string_view name) const;
  // The window that owns the CLIPBOARD selection now, or XCB_WINDOW_NONE.
  xcb_window_t clipboard_owner() const;
  // The server's time now, read from the change of a property on our window.
  xcb_timestamp_t server_time(XcbClock::time_point deadline, const XcbEventSink& elsewhere);
  void flush() { xcb_flush(connection_); }

 private:
  XcbLink(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root);

  xcb_connection_t* connection_;
  xcb_window_t window_;
  xcb_window_t root_;
  ClipboardAtoms atoms_{};
  size_t max_property_bytes_ = 0;
};

}  // namespace tovra::platform
