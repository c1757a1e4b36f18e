// Owning the CLIPBOARD selection on an XcbLink: answers other clients' requests for the saved
// targets (TARGETS and TIMESTAMP too), sending large data piece by piece (INCR), until another
// client takes the selection. Runs on the link's thread.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/selection_reader.h"
#include "platform/x11/xcb_link.h"

namespace tovra::platform {

// What the clipboard offered: each target with its data, in the owner's order.
struct SelectionEntry {
  xcb_atom_t target = XCB_ATOM_NONE;
  SelectionData data;
};
using SelectionContents = std::vector<SelectionEntry>;

// A receiver that stops taking pieces for this long is given up.
inline constexpr std::chrono::milliseconds selection_send_patience{5000};

class SelectionServer {
 public:
  explicit SelectionServer(XcbLink& link) : link_(link) {}

  // Becomes the owner with `contents` as of `time`; false when the server kept another owner.
  bool own(std::shared_ptr<const SelectionContents> contents, xcb_timestamp_t time);
  // Leaves the selection without an owner, as an empty clipboard.
  void clear(xcb_timestamp_t time);
  // What we serve now, or null when another client owns the selection.
  std::shared_ptr<const SelectionContents> held() const { return held_; }

  // Requests, losses of the selection and the progress of pieces being sent; every other event
  // is ignored.
  void handle(const xcb_generic_event_t& event);
  // Gives up sends whose receiver stopped taking pieces.
  void expire(XcbClock::time_point now);
  // When the next send would be given up, if one is running.
  std::optional<XcbClock::time_point> next_expiry() const;

 private:
  struct Send {
    xcb_window_t requestor;
    xcb_atom_t property;
    std::shared_ptr<const SelectionContents> contents;  // keeps `entry` alive
    const SelectionEntry* entry;
    size_t offset = 0;
    XcbClock::time_point deadline;
  };

  void answer(const xcb_selection_request_event_t& request);
  bool put(const xcb_selection_request_event_t& request, xcb_atom_t property);
  void start_send(xcb_window_t requestor, xcb_atom_t property, const SelectionEntry& entry);
  void continue_send(const xcb_property_notify_event_t& change);
  void stop_watching(xcb_window_t requestor);
  size_t piece_bytes() const;

  XcbLink& link_;
  std::shared_ptr<const SelectionContents> held_;
  xcb_timestamp_t owned_since_ = XCB_CURRENT_TIME;
  std::vector<Send> sends_;
};

}  // namespace tovra::platform
