/*
 * Opens an X connection with one small window of its own and offers the basic steps that selection
 * work is built on. open checks the connection and picks the screen, and the constructor then
 * looks up the atoms. wait_for is the common way to wait: it hands back the wanted event and
 * passes the rest to the caller's sink, so nothing is dropped unseen. server_time uses it to learn
 * the server's clock.
 */
#include "platform/x11/xcb_link.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace tovra::platform {
namespace {

template <class Reply>
using ReplyRef = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t intern_atom(xcb_connection_t* connection, std::string_view name) {
  // The 0 asks the server to create the atom if it does not exist yet. The length is sent along,
  // so the name needs no terminator.
  auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
  ReplyRef<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr),
                                          &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

int poll_timeout_ms(XcbClock::time_point deadline) {
  // Rounds up so that 0.3 ms left gives 1 and not a busy 0. A deadline over a minute away is cut
  // to 60000, and wait_for simply polls again.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - XcbClock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

}  // namespace

Result<std::unique_ptr<XcbLink>> XcbLink::open() {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection)) {
    // xcb_connect returns an object even when it fails, and that must be released too.
    xcb_disconnect(connection);
    return error("cannot open display");
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // The iterator starts at screen 0, so screen 1 of 2 takes one step and leaves rem at 1. A number
  // past the end leaves rem at 0.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return error("the display has no such screen");
  }
  xcb_window_t window = xcb_generate_id(connection);
  // server_time depends on this mask: without it the server would not report changes to the
  // window's properties.
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  std::unique_ptr<XcbLink> link(new XcbLink(connection, window, screens.data->root));
  // The link now owns the connection, so returning here closes it through the destructor.
  if (link->broken()) return error("the display closed the connection");
  return link;
}

XcbLink::XcbLink(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root)
    : connection_(connection), window_(window), root_(root) {
  auto& a = atoms_;
  a.clipboard = intern_atom(connection, "CLIPBOARD");
  a.targets = intern_atom(connection, "TARGETS");
  a.timestamp = intern_atom(connection, "TIMESTAMP");
  a.multiple = intern_atom(connection, "MULTIPLE");
  a.incr = intern_atom(connection, "INCR");
  a.utf8_string = intern_atom(connection, "UTF8_STRING");
  a.atom = XCB_ATOM_ATOM;
  a.integer = XCB_ATOM_INTEGER;
  a.delete_target = intern_atom(connection, "DELETE");
  a.insert_selection = intern_atom(connection, "INSERT_SELECTION");
  a.insert_property = intern_atom(connection, "INSERT_PROPERTY");
  a.save_targets = intern_atom(connection, "SAVE_TARGETS");
  a.transfer = intern_atom(connection, "TOVRA_SELECTION");
  a.clock = intern_atom(connection, "TOVRA_CLOCK");
  // In 4-byte units, BIG-REQUESTS included; leave room for the request's own header.
  size_t request_bytes = size_t{xcb_get_maximum_request_length(connection)} * 4;
  // A limit of 65535 units is 262140 bytes and leaves 261116 for data. The test keeps a small
  // limit from wrapping below zero.
  max_property_bytes_ = request_bytes > 1024 ? request_bytes - 1024 : 0;
}

xcb_atom_t XcbLink::intern(std::string_view name) const {
  return intern_atom(connection_, name);
}

XcbLink::~XcbLink() {
  xcb_destroy_window(connection_, window_);
  xcb_disconnect(connection_);
}

XcbEvent XcbLink::poll_event() {
  return XcbEvent(xcb_poll_for_event(connection_));
}

XcbEvent XcbLink::wait_for(XcbClock::time_point deadline,
                           const std::function<bool(const xcb_generic_event_t&)>& wanted,
                           const XcbEventSink& elsewhere) {
  // Requests still in the output buffer would never reach the server, and their answers would
  // never come.
  flush();
  while (!broken()) {
    // Queued events are looked at before the deadline, so one that has already arrived is found
    // even when the time is up.
    while (XcbEvent event = poll_event()) {
      if (wanted(*event)) return event;
      elsewhere(*event);
    }
    if (XcbClock::now() >= deadline) break;
    pollfd descriptor{file_descriptor(), POLLIN, 0};
    if (::poll(&descriptor, 1, poll_timeout_ms(deadline)) < 0 && errno != EINTR) break;
  }
  return nullptr;
}

xcb_window_t XcbLink::clipboard_owner() const {
  auto cookie = xcb_get_selection_owner(connection_, atoms_.clipboard);
  ReplyRef<xcb_get_selection_owner_reply_t> reply(
      xcb_get_selection_owner_reply(connection_, cookie, nullptr), &std::free);
  return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_timestamp_t XcbLink::server_time(XcbClock::time_point deadline, const XcbEventSink& elsewhere) {
  // Appending nothing changes no data but still makes the server report the change, with its
  // time.
  xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atoms_.clock, atoms_.integer, 32,
                      0, nullptr);
  auto event = wait_for(
      deadline,
      [this](const xcb_generic_event_t& e) {
        if (event_kind(e) != XCB_PROPERTY_NOTIFY) return false;
        const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(e);
        // Both must match, since the window also reports changes to its other properties, which go
        // to `elsewhere`.
        return change.window == window_ && change.atom == atoms_.clock;
      },
      elsewhere);
  if (!event) return XCB_CURRENT_TIME;
  return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
}

}  // namespace tovra::platform
