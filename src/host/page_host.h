// PageHost: the rules of every host that serves the page, written once over the hooks of its
// back end (the GTK host and the headless host derive from it). Page calls wait, in order, until
// the setup step has run; only the app's own pages may call anything; a built-in command
// ("plugin:<plugin>|<command>") passes the permission table and runs from one table here;
// anything else goes to the program's router. Here too: the page's event listeners, emit to
// them, and the page's channel references (channel_reference.h). The public methods are not
// virtual; a back end implements the `*_impl` hooks. Thread safety: emit and channel_from from
// any thread; everything else, hooks included, on the UI thread unless a hook says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/clipboard_images.h"
#include "host/host.h"
#include "host/permissions.h"
#include "host/window_outline.h"

namespace tovra::host {

// Answers a page call; may be called from any thread, once.
using Reply = std::function<void(Result<Json>)>;
// Routes one of the program's commands; false when the name is unknown (the reply is then never
// called).
using CommandRouter = std::function<bool(const std::string& name, Json args, Reply reply)>;

struct PageCall {
  std::string command;
  Json args;
  bool from_app_page = false;  // a page of the app scheme in the window "main"
};

// A built-in command's name and the argument keys it reads.
struct BuiltinSignature {
  std::string_view name;
  std::vector<std::string_view> keys;
};

class PageHost : public Host {
 public:
  // ---- UI thread only: configuration, before calls are accepted ----
  void set_command_router(CommandRouter router);
  // Where `plugin:clipboard|read_images` reads the clipboard; without one it is empty.
  void set_clipboard_image_source(std::unique_ptr<ClipboardImageSource> source);

  // ---- UI thread only ----
  // Answers the call through `reply`, at once or later, always through the UI queue, so that
  // the channel messages a command sent before its answer reach the page first.
  void handle_call(PageCall call, Reply reply);
  // Calls that arrived before this are handled now, in order (the setup step has registered
  // everything the commands need).
  void accept_calls();
  // A new document in the window: its listeners and channels are gone.
  void page_changed();

  // ---- Safe from any thread ----
  Result<void> emit(std::string_view event, const Json& payload) final;
  std::shared_ptr<Channel> channel_from(const Json& reference) final;

  // The built-in commands this host runs, in table order.
  static std::vector<BuiltinSignature> builtin_signatures();

 protected:
  // `permissions` decides the built-ins; `main_label` names the window "main".
  PageHost(PermissionTable permissions, std::string main_label);

  // Calls the page's callback `callback` with `message`, after every message handed
  // over before it.
  virtual void deliver_impl(std::int64_t callback, const Json& message) = 0;
  // The channel to the page's callback `id`, or null when there is none. Any thread.
  virtual std::shared_ptr<Channel> channel_impl(std::int64_t id) = 0;
  // Starts moving the window "main" with the pointer, as the page saw a button go down.
  virtual Result<void> start_dragging_impl() = 0;
  // Each event the program emits, on the emitting thread, before it goes to the listeners.
  virtual void event_emitted_impl(std::string_view event, const Json& payload);
  // After the listeners of the old document are gone.
  virtual void page_changed_impl();
  // What `plugin:drop|read_images` reads: the last drag over the page; null when the back end
  // receives no drops (the answer is then empty).
  virtual ClipboardImageSource* dropped_images_impl();
  // The page's outline of what the window "main" shows, in pixels (window_outline.h), each time
  // the page reports it; by default unused.
  virtual void outline_changed_impl(std::vector<PixelRect> outline);

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::int64_t handler;
  };
  struct Builtin;
  static const std::vector<Builtin>& builtins();

  void run_builtin(const PageCall& call, Reply reply);
  Result<Json> listen(const Json& args);
  Result<Json> unlisten(const Json& args);
  Result<Json> emit_from_page(const Json& args);
  Result<Json> set_window_size(const Json& args);
  Result<Json> set_outline(const Json& args);
  // The images of what `source` reads, the files among them read off the UI thread; none
  // without a source.
  void answer_images_of(ClipboardImageSource* source, Reply reply);
  void deliver_event(const std::string& event, const Json& payload);
  void answer_on_ui(Reply reply, Result<Json> answer);

  // Set at construction; read-only afterwards.
  const PermissionTable permissions_;
  const std::string main_label_;
  // UI thread only.
  CommandRouter router_;
  std::unique_ptr<ClipboardImageSource> clipboard_;
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_ = 1;
  bool accepting_calls_ = false;
  std::vector<std::pair<PageCall, Reply>> held_calls_;
};

}  // namespace tovra::host
