// The PRIMARY selection and the focused application, on an X connection of their own that a
// mutex serialises. Nothing is ever owned on it, so events other than the answers waited for
// are dropped.
#include <chrono>
#include <mutex>

#include "platform/primary_selection.h"
#include "platform/x11/selection_reader.h"
#include "platform/x11/window_clients.h"
#include "platform/x11/xcb_link.h"
#include "util/text.h"

namespace tovra::platform {
namespace {

// The focused application answers at once; one that does not is not waited for long, since the
// overlay opens only after the capture.
constexpr std::chrono::milliseconds primary_answer_patience{1000};
// A selection this large is not read; the capture falls back as if there were none.
constexpr size_t primary_text_limit = size_t{16} << 20;

// ISO 8859-1, the STRING target's encoding, as UTF-8.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char byte : bytes) {
    auto code = static_cast<unsigned char>(byte);
    if (code < 0x80) {
      text += byte;
    } else {
      text += static_cast<char>(0xc0 | code >> 6);
      text += static_cast<char>(0x80 | (code & 0x3f));
    }
  }
  return text;
}

class X11PrimarySelection final : public PrimarySelection {
 public:
  explicit X11PrimarySelection(std::unique_ptr<XcbLink> link)
      : link_(std::move(link)), windows_(*link_) {}

  std::optional<FocusedClient> focused_client() override {
    std::lock_guard guard(mutex_);
    auto focused = windows_.focused_window();
    if (!focused) return std::nullopt;
    xcb_window_t client = windows_.client_of(*focused);
    return FocusedClient{windows_.identity_of(client), windows_.class_names_of(client)};
  }

  std::optional<ClientIdentity> selection_owner() override {
    std::lock_guard guard(mutex_);
    xcb_connection_t* connection = link_->connection();
    auto cookie = xcb_get_selection_owner(connection, XCB_ATOM_PRIMARY);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->owner == XCB_WINDOW_NONE) return std::nullopt;
    return windows_.identity_of(reply->owner);
  }

  std::optional<std::string> read_text() override {
    std::lock_guard guard(mutex_);
    if (auto text = convert(link_->atoms().utf8_string); text && is_valid_utf8(*text)) return text;
    if (auto text = convert(XCB_ATOM_STRING)) return latin1_to_utf8(*text);
    return std::nullopt;
  }

 private:
  std::optional<std::string> convert(xcb_atom_t target) {
    auto data = convert_selection(*link_, XCB_ATOM_PRIMARY, target, primary_text_limit,
                                  primary_answer_patience, [](const xcb_generic_event_t&) {});
    if (!data || data->format != 8) return std::nullopt;
    return std::move(data->bytes);
  }

  std::mutex mutex_;
  std::unique_ptr<XcbLink> link_;
  WindowClients windows_;
};

}  // namespace

Result<std::unique_ptr<PrimarySelection>> open_primary_selection() {
  auto link = XcbLink::open();
  if (!link) return std::move(link).take_error();
  return std::unique_ptr<PrimarySelection>(std::make_unique<X11PrimarySelection>(std::move(*link)));
}

}  // namespace tovra::platform
