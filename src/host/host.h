// The desktop framework as the rest of the program sees it: the window "main", the UI thread,
// events and channels to the page, the data directories, exit and restart. Implemented by the
// GTK host (src/host/gtk) and by the headless host (src/host/headless) used by tests and
// tovra-invoke. Window calls are UI-thread only; everything else is thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace tovra::host {

class Runtime;

// One window of the application; every call on the UI thread. Failures are texts.
class Window {
 public:
  virtual ~Window() = default;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> minimize() = 0;
  // Logical pixels.
  virtual Result<void> set_size(double width, double height) = 0;
  virtual Result<void> set_position(double x, double y) = 0;
  virtual bool is_visible() const = 0;
};

// A per-request stream of messages to the page. send() may be called from any thread; the
// messages reach the page in order, and before the answer of the call that carried the channel.
// A text piece, a message {"type": T, "data": <text>}, continues the one before it: pieces of one
// type that follow each other may reach the page as one, its data their texts joined.
class Channel {
 public:
  virtual ~Channel() = default;
  // False when the message cannot be delivered (the page is gone); callers drop the failure.
  virtual bool send(const Json& message) = 0;
};

// What the tray icon reports; the program's handlers decide what each event means.
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
  enum class Button { left, right, middle } button = Button::left;
  enum class State { up, down } state = State::up;
};

struct TrayMenuItem {
  std::string id;
  std::string label;
};

struct TrayMenuSpec {
  std::vector<TrayMenuItem> items;                          // in menu order
  std::function<void(const std::string& item_id)> on_menu;  // UI thread
};

struct TraySpec {
  std::string tooltip;
  bool menu_on_left_click = true;
  std::function<void(const TrayIconEvent&)> on_icon;  // UI thread
};

class Host {
 public:
  virtual ~Host() = default;

  virtual bool on_ui_thread() const = 0;
  // Queues `task` to the UI thread; tasks run in the order they were posted.
  virtual void post_to_ui(std::function<void()> task) = 0;
  // Runs `task` at once when called on the UI thread, else posts it.
  void run_on_ui_thread(std::function<void()> task) {
    if (on_ui_thread()) {
      task();
    } else {
      post_to_ui(std::move(task));
    }
  }

  // UI thread only. Null when no window has that label.
  virtual Window* find_window(std::string_view label) = 0;

  // Sends an event to every page of the application.
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;

  // The channel a page argument refers to ({"__channel": id}), or null when it is none.
  virtual std::shared_ptr<Channel> channel_from(const Json& reference) = 0;

  // The tray is made in three steps, in this order. The menu with its items, kept for
  // create_tray; fails with the toolkit's text.
  virtual Result<void> create_tray_menu(TrayMenuSpec menu) = 0;
  // Decodes the tray image (PNG bytes) and keeps it for create_tray; fails with the decoder's text.
  virtual Result<void> load_tray_image(std::string_view png) = 0;
  // Builds the tray icon with the menu and the image made last; it lives until the process ends.
  virtual Result<void> create_tray(TraySpec spec) = 0;

  // Ends the event loop; the process exits with `status`.
  virtual void exit(int status) = 0;
  // Starts the executable again with the same arguments, then exits this process.
  virtual void restart() = 0;

  // `$XDG_DATA_HOME/<identifier>` (default `~/.local/share/<identifier>`); local is the same.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  virtual Result<std::filesystem::path> app_local_data_dir() const = 0;

  virtual Runtime& runtime() = 0;
};

}  // namespace tovra::host
