/*
 * Finds the application behind a window by asking the X server, with a blocking round trip for
 * each question. The path runs from focused_window to client_of, whose result identity_of and
 * class_names_of then describe from its properties. property does the reading for the others, and
 * a failed request there looks the same as a property that is not set. No window state is kept
 * between calls, so an answer reflects the server at the time of its request.
 */
#include "platform/x11/window_clients.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

namespace tovra::platform {
namespace {

template <class Reply>
using ReplyRef = std::unique_ptr<Reply, decltype(&std::free)>;

// Client windows sit right inside a frame, a frame or two below the top-level: a search this
// deep and this wide finds them without walking a whole application's tree.
constexpr int client_search_depth = 3;
constexpr size_t client_search_windows = 256;

// Enough for every property read here (names, one id); longer ones are cut.
constexpr uint32_t property_units = 256;

}  // namespace

WindowClients::WindowClients(XcbLink& link)
    : link_(link),
      resource_mask_(xcb_get_setup(link.connection())->resource_id_mask),
      wm_state_(link.intern("WM_STATE")),
      wm_client_leader_(link.intern("WM_CLIENT_LEADER")),
      net_wm_pid_(link.intern("_NET_WM_PID")) {}

std::optional<WindowClients::Property> WindowClients::property(xcb_window_t window,
                                                               xcb_atom_t name) {
  if (name == XCB_ATOM_NONE) return std::nullopt;
  auto cookie = xcb_get_property(link_.connection(), 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                 property_units);
  ReplyRef<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(link_.connection(), cookie, nullptr), &std::free);
  // The server reports type None for a property the window lacks. An empty property still has a
  // type, so is_client accepts a window whose WM_STATE holds no data.
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  auto length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
  return Property{
      reply->type, reply->format,
      std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), length)};
}

std::optional<uint32_t> WindowClients::cardinal(xcb_window_t window, xcb_atom_t name) {
  auto value = property(window, name);
  // Only 32-bit items are accepted, and only the first is used; memcpy reads it without assuming
  // the string is aligned for a uint32_t.
  if (!value || value->format != 32 || value->bytes.size() < sizeof(uint32_t)) return std::nullopt;
  uint32_t number = 0;
  std::memcpy(&number, value->bytes.data(), sizeof number);
  return number;
}

std::optional<xcb_window_t> WindowClients::parent_of(xcb_window_t window) {
  ReplyRef<xcb_query_tree_reply_t> reply(
      xcb_query_tree_reply(link_.connection(), xcb_query_tree(link_.connection(), window), nullptr),
      &std::free);
  if (!reply || reply->parent == XCB_WINDOW_NONE) return std::nullopt;
  return reply->parent;
}

std::vector<xcb_window_t> WindowClients::children_of(xcb_window_t window) {
  ReplyRef<xcb_query_tree_reply_t> reply(
      xcb_query_tree_reply(link_.connection(), xcb_query_tree(link_.connection(), window), nullptr),
      &std::free);
  if (!reply) return {};
  const xcb_window_t* children = xcb_query_tree_children(reply.get());
  return {children, children + xcb_query_tree_children_length(reply.get())};
}

std::optional<xcb_window_t> WindowClients::focused_window() {
  xcb_connection_t* connection = link_.connection();
  ReplyRef<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
  if (!focus || focus->focus == XCB_WINDOW_NONE) return std::nullopt;
  if (focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT && focus->focus != link_.root())
    return focus->focus;
  // The keys follow the pointer.
  ReplyRef<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(connection, xcb_query_pointer(connection, link_.root()), nullptr),
      &std::free);
  if (!pointer || pointer->child == XCB_WINDOW_NONE) return std::nullopt;
  // This is a direct child of the root, so under a window manager it is usually the frame;
  // client_of finds the client inside.
  return pointer->child;
}

std::optional<xcb_window_t> WindowClients::client_below(xcb_window_t top) {
  std::deque<std::pair<xcb_window_t, int>> waiting{{top, 0}};
  size_t looked_at = 0;
  // Breadth first, so a client near the top wins over a deeper one. The top has depth 0; windows
  // at depth 3 are still tested, but their children are not listed.
  while (!waiting.empty() && looked_at++ < client_search_windows) {
    auto [window, depth] = waiting.front();
    waiting.pop_front();
    if (is_client(window)) return window;
    if (depth == client_search_depth) continue;
    for (xcb_window_t child : children_of(window)) waiting.emplace_back(child, depth + 1);
  }
  return std::nullopt;
}

xcb_window_t WindowClients::client_of(xcb_window_t window) {
  if (window == link_.root()) return window;
  xcb_window_t top = window;
  // Climbs first, then searches downwards. From a button inside client C inside frame F, the climb
  // stops at C. Starting at F, it reaches the root with `top` = F, and client_below finds C at
  // depth 1.
  for (std::optional<xcb_window_t> at = window; at && *at != link_.root(); at = parent_of(*at)) {
    if (is_client(*at)) return *at;
    top = *at;
  }
  return client_below(top).value_or(top);
}

ClientIdentity WindowClients::identity_of(xcb_window_t window) {
  ClientIdentity identity;
  // The server gives each connection its own range of ids, and the mask covers the part a client
  // picks itself. With mask 0x1fffff, windows 0x2400007 and 0x2400123 both give 0x2400000.
  identity.connection = window & ~resource_mask_;
  if (auto leader = cardinal(window, wm_client_leader_); leader && *leader != XCB_WINDOW_NONE)
    identity.leader = *leader;
  if (auto pid = cardinal(window, net_wm_pid_)) identity.process = *pid;
  if (auto machine = property(window, XCB_ATOM_WM_CLIENT_MACHINE); machine && machine->format == 8)
    identity.machine = machine->bytes.substr(0, machine->bytes.find('\0'));
  return identity;
}

std::vector<std::string> WindowClients::class_names_of(xcb_window_t window) {
  std::vector<std::string> names;
  auto value = property(window, XCB_ATOM_WM_CLASS);
  if (!value || value->format != 8) return names;
  std::string_view rest = value->bytes;
  while (!rest.empty()) {
    size_t end = rest.find('\0');
    if (end != 0) names.emplace_back(rest.substr(0, end));
    // The last name may lack its terminator. Without this stop, end + 1 would wrap to 0 and the
    // loop would never advance.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return names;
}

}  // namespace tovra::platform
