// GtkHost: host::Host on GTK 3 + WebKitGTK. It owns the UI queue, the window "main" with its
// web view and bridge, the tray icon and the async runtime; the rules of page calls, listeners
// and channels are PageHost's (host/page_host.h), over this host's hooks. Construct, configure
// and run() on the process's first thread, which becomes the UI thread. The members below say
// which are safe from any thread; all others are UI thread only, and so is every member field
// not marked otherwise.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/app_config.h"
#include "host/page_host.h"
#include "host/runtime.h"

namespace tovra::host::gtk {

class MainWindow;
class Tray;
class TrayImage;
class TrayMenu;
class UiQueue;

class GtkHost final : public PageHost {
 public:
  // `context` must outlive the host. `arguments` are the process's (argv), kept for restart.
  GtkHost(const ApplicationContext& context, std::vector<std::string> arguments);
  ~GtkHost() override;

  // ---- UI thread only: configuration, before run() ----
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
  // The bridge's side: hands the page the messages waiting for it, before an answer to a call.
  void flush_page_messages();

  // ---- Safe from any thread ----
  bool on_ui_thread() const override;
  void post_to_ui(std::function<void()> task) override;
  void exit(int status) override;
  void restart() override;
  Result<std::filesystem::path> app_data_dir() const override;
  Result<std::filesystem::path> app_local_data_dir() const override;
  Runtime& runtime() override;

 private:
  struct Shared;  // what channels and queued tasks keep alive

  void deliver_impl(std::int64_t callback, const Json& message) override;
  std::shared_ptr<Channel> channel_impl(std::int64_t id) override;
  Result<void> start_dragging_impl() override;
  void page_changed_impl() override;
  ClipboardImageSource* dropped_images_impl() override;
  void outline_changed_impl(std::vector<PixelRect> outline) override;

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
  std::function<void()> close_requested_;
};

}  // namespace tovra::host::gtk
