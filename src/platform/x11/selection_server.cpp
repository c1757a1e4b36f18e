/*
 * Serves the clipboard to other X clients while this window owns it. Requests arrive as events and
 * are answered by writing a property on the requestor's window and then notifying it. Data too
 * large for one property is sent incrementally: each deletion by the receiver triggers the next
 * piece, until an empty one ends the transfer. Every transfer shares ownership of the contents it
 * began with, so it can finish after the clipboard is replaced or cleared. Transfers whose
 * receiver falls silent are dropped by expire().
 */
#include "platform/x11/selection_server.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tovra::platform {
namespace {

// Data up to this size goes in one property; larger data in pieces of it.
constexpr size_t largest_piece = 256 * 1024;

uint32_t units(const SelectionData& data, size_t bytes) {
  // Property lengths count units, not bytes: 1024 bytes at format 32 are 256 units. The maximum
  // prevents a division by zero for formats below 8.
  return static_cast<uint32_t>(bytes / std::max<size_t>(1, data.format / 8));
}

}  // namespace

bool SelectionServer::own(std::shared_ptr<const SelectionContents> contents, xcb_timestamp_t time) {
  xcb_set_selection_owner(link_.connection(), link_.window(), link_.atoms().clipboard, time);
  // The server silently ignores a claim whose time is out of date, so the owner is read back. On
  // failure the contents and time held before stay unchanged.
  if (link_.clipboard_owner() != link_.window()) return false;
  held_ = std::move(contents);
  owned_since_ = time;
  return true;
}

void SelectionServer::clear(xcb_timestamp_t time) {
  xcb_set_selection_owner(link_.connection(), XCB_WINDOW_NONE, link_.atoms().clipboard, time);
  link_.flush();
  held_.reset();
}

void SelectionServer::handle(const xcb_generic_event_t& event) {
  switch (event_kind(event)) {
    case XCB_SELECTION_REQUEST:
      answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
      break;
    case XCB_SELECTION_CLEAR: {
      const auto& lost = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
      // Only the offer ends here; transfers under way keep their own reference to the contents.
      if (lost.selection == link_.atoms().clipboard && lost.owner == link_.window()) held_.reset();
      break;
    }
    case XCB_PROPERTY_NOTIFY:
      continue_send(reinterpret_cast<const xcb_property_notify_event_t&>(event));
      break;
    default:
      break;  // late answers to conversions given up, errors of vanished requestors
  }
  // The handlers above only queue requests; this sends them.
  link_.flush();
}

void SelectionServer::answer(const xcb_selection_request_event_t& request) {
  // Clients of the oldest conventions name no property: the target is the property then.
  xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
  // The order matters: put() dereferences held_, and the property must be written before the
  // notification announces it.
  bool given = held_ && request.selection == link_.atoms().clipboard && put(request, property);
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  // A property of none tells the requestor that the conversion was refused.
  notify.property = given ? property : xcb_atom_t{XCB_ATOM_NONE};
  std::array<char, 32> wire{};  // events travel as 32 bytes
  std::memcpy(wire.data(), &notify, sizeof notify);
  xcb_send_event(link_.connection(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire.data());
}

// Returns false only for a target that is not held. TARGETS and TIMESTAMP are answered from the
// server's own state; the other targets are looked up in the contents. Requires held_ to be set.
bool SelectionServer::put(const xcb_selection_request_event_t& request, xcb_atom_t property) {
  const auto& atoms = link_.atoms();
  xcb_connection_t* connection = link_.connection();
  if (request.target == atoms.targets) {
    std::vector<xcb_atom_t> offered{atoms.targets, atoms.timestamp};
    for (const auto& entry : *held_) offered.push_back(entry.target);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, atoms.atom,
                        32, static_cast<uint32_t>(offered.size()), offered.data());
    return true;
  }
  if (request.target == atoms.timestamp) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                        atoms.integer, 32, 1, &owned_since_);
    return true;
  }
  auto entry = std::find_if(held_->begin(), held_->end(),
                            [&](const SelectionEntry& e) { return e.target == request.target; });
  if (entry == held_->end()) return false;
  const SelectionData& data = entry->data;
  if (data.bytes.size() <= piece_bytes()) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, data.type,
                        data.format, units(data, data.bytes.size()), data.bytes.data());
  } else {
    // This also counts as given: the requestor must be notified of the INCR property before it can
    // start the transfer by deleting it.
    start_send(request.requestor, property, *entry);
  }
  return true;
}

void SelectionServer::start_send(xcb_window_t requestor, xcb_atom_t property,
                                 const SelectionEntry& entry) {
  // The receiver asks for each piece by deleting the property: watch its window for that.
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Must come before the INCR property is written, or the receiver's first deletion could go
  // unseen and the transfer would stall.
  xcb_change_window_attributes(link_.connection(), requestor, XCB_CW_EVENT_MASK, &events);
  auto size = static_cast<uint32_t>(entry.data.bytes.size());
  xcb_change_property(link_.connection(), XCB_PROP_MODE_REPLACE, requestor, property,
                      link_.atoms().incr, 32, 1, &size);
  // The entry pointer stays valid because the copy of held_ stored beside it keeps the contents
  // alive.
  sends_.push_back(
      {requestor, property, held_, &entry, 0, XcbClock::now() + selection_send_patience});
}

void SelectionServer::continue_send(const xcb_property_notify_event_t& change) {
  // Our own writes to the property also raise this event, as new values; only a deletion asks for
  // more.
  if (change.state != XCB_PROPERTY_DELETE) return;
  auto send = std::find_if(sends_.begin(), sends_.end(), [&](const Send& s) {
    return s.requestor == change.window && s.property == change.atom;
  });
  if (send == sends_.end()) return;
  const SelectionData& data = send->entry->data;
  // With pieces of 262144 bytes, 614400 bytes go out as 262144, 262144 and 90112. The next
  // deletion finds nothing left and gets the empty piece.
  size_t piece = std::min(piece_bytes(), data.bytes.size() - send->offset);
  xcb_change_property(link_.connection(), XCB_PROP_MODE_REPLACE, send->requestor, send->property,
                      data.type, data.format, units(data, piece), data.bytes.data() + send->offset);
  if (piece == 0) {  // the empty piece that ends the data has gone out
    // Copied first because erasing invalidates `send`. The erase must precede stop_watching(),
    // which would otherwise count this transfer as still running.
    xcb_window_t requestor = send->requestor;
    sends_.erase(send);
    stop_watching(requestor);
    return;
  }
  send->offset += piece;
  send->deadline = XcbClock::now() + selection_send_patience;
}

void SelectionServer::stop_watching(xcb_window_t requestor) {
  // One window may be receiving several properties at once, and clearing its event mask would
  // stall the others.
  bool still_sending = std::any_of(sends_.begin(), sends_.end(),
                                   [&](const Send& s) { return s.requestor == requestor; });
  if (still_sending) return;
  const uint32_t no_events = 0;
  xcb_change_window_attributes(link_.connection(), requestor, XCB_CW_EVENT_MASK, &no_events);
}

void SelectionServer::expire(XcbClock::time_point now) {
  for (auto send = sends_.begin(); send != sends_.end();) {
    // A deadline equal to `now` has expired. Each accepted piece renews it, so a slow but active
    // receiver is kept.
    if (send->deadline > now) {
      ++send;
      continue;
    }
    xcb_window_t requestor = send->requestor;
    send = sends_.erase(send);
    stop_watching(requestor);
  }
  link_.flush();
}

std::optional<XcbClock::time_point> SelectionServer::next_expiry() const {
  // Without transfers there is nothing to expire, hence no time to wake for.
  if (sends_.empty()) return std::nullopt;
  return std::min_element(sends_.begin(), sends_.end(),
                          [](const Send& a, const Send& b) { return a.deadline < b.deadline; })
      ->deadline;
}

size_t SelectionServer::piece_bytes() const {
  // Rounded down to a multiple of 4 so that no 16-bit or 32-bit unit is split between pieces: a
  // limit of 65535 gives 65532.
  return std::min(largest_piece, link_.max_property_bytes()) & ~size_t{3};
}

}  // namespace tovra::platform
