// GtkHost: host::Host on GTK 3 + WebKitGTK. It owns the UI queue, the window "main" with its
// web view and bridge, the event listeners of the page, the built-in commands, the tray icon and
// the async runtime. Construct, configure and run() on the process's first thread, which becomes
// the UI thread. The members below say which are safe from any thread; all others are UI thread
// only, and so is every member field not marked otherwise.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/app_config.h"
#include "host/clipboard_images.h"
#include "host/host.h"
#include "host/runtime.h"

namespace tovra::host::gtk {

class MainWindow;
class Tray;
class TrayImage;
class TrayMenu;
class UiQueue;

// Routes one of the program's commands; false when the name is unknown (reply is then never
// called). `reply` may be called from any thread, once.
using CommandRouter =
    std::function<bool(const std::string& name, Json args, std::function<void(Result<Json>)>)>;

class GtkHost final : public Host {
 public:
  using Reply = std::function<void(Result<Json>)>;

  // `context` must outlive the host. `arguments` are the process's (argv), kept for restart.
  GtkHost(const ApplicationContext& context, std::vector<std::string> arguments);
  ~GtkHost() override;

  // ---- UI thread only: configuration, before run() ----
  void set_command_router(CommandRouter router);
  // Where `plugin:clipboard|read_images` reads the clipboard (GTK's clipboard unless replaced).
  void set_clipboard_image_source(std::unique_ptr<ClipboardImageSource> source);
  void set_close_requested_handler(std::function<void()> handler);

  // ---- UI thread only ----
  // Runs the event loop; `on_ready` runs first, on the UI thread. Returns the exit status.
  int run(std::function<void()> on_ready);
  // Creates the window "main" from the configuration, hidden, its page not yet loading.
  Result<void> create_main_window();
  // Starts loading the page of the window "main"; the web process starts here.
  void load_main_page();
  Window* find_window(std::string_view label) override;
  Result<void> create_tray_menu(TrayMenuSpec menu) override;
  Result<void> load_tray_image(std::string_view png) override;
  Result<void> create_tray(TraySpec spec) override;

  // ---- Safe from any thread ----
  bool on_ui_thread() const override;
  void post_to_ui(std::function<void()> task) override;
  Result<void> emit(std::string_view event, const Json& payload) override;
  std::shared_ptr<Channel> channel_from(const Json& reference) override;
  void exit(int status) override;
  void restart() override;
  Result<std::filesystem::path> app_data_dir() const override;
  Result<std::filesystem::path> app_local_data_dir() const override;
  Runtime& runtime() override;

  // ---- UI thread only: the bridge's side (the window's Bridge calls these) ----
  struct Call {
    std::string command;
    Json args;
    bool from_app_page = false;  // a page of the app scheme in the window "main"
  };
  // Answers the call through `reply`, at once or later; every answer passes the UI queue, so
  // channel messages sent before it reach the page first.
  void handle_call(Call call, Reply reply);
  // A new document in the window: its listeners and channels are gone.
  void page_changed();
  // Hands the page the messages waiting for it; called before an answer to a page call.
  void flush_page_messages();
  // Page calls that arrive before this are held, in order, and handled now (the setup step has
  // registered everything the commands need).
  void accept_calls();

 private:
  struct Shared;  // what channels and queued tasks keep alive
  struct Listener {
    uint64_t id;
    std::string event;
    int64_t handler;
  };
  // A built-in command that the permission table allowed; it answers through the reply, at once
  // or later.
  struct Builtin {
    std::string_view name;
    std::function<void(GtkHost& host, const Json& args, Reply reply)> run;
  };
  static const std::vector<Builtin>& builtins();

  // The built-ins' bodies, on the UI thread; `args` is always an object.
  void run_builtin(const std::string& command, const Json& args, Reply reply);
  Result<Json> listen(const Json& args);
  Result<Json> unlisten(const Json& args);
  Result<Json> emit_from_page(const Json& args);
  Result<Json> set_window_size(const Json& args);
  void read_clipboard_images(Reply reply);

  void deliver_event(const std::string& event, const Json& payload);
  void answer_on_ui(Reply reply, Result<Json> answer);

  // Set once at construction; read from any thread.
  const ApplicationContext& context_;
  std::vector<std::string> arguments_;
  std::thread::id ui_thread_;
  Result<std::filesystem::path> data_dir_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Runtime> runtime_;
  std::atomic<int> exit_status_{0};
  // UI thread only.
  std::unique_ptr<MainWindow> main_window_;
  std::unique_ptr<TrayMenu> tray_menu_;
  std::unique_ptr<TrayImage> tray_image_;
  std::unique_ptr<Tray> tray_;
  CommandRouter router_;
  std::unique_ptr<ClipboardImageSource> clipboard_images_;
  std::function<void()> close_requested_;
  std::vector<Listener> listeners_;
  bool accepting_calls_ = false;
  std::vector<std::pair<Call, Reply>> held_calls_;
  uint64_t next_listener_ = 1;
};

}  // namespace tovra::host::gtk
