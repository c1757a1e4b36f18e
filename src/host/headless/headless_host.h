// HeadlessHost: a host::Host with no window system, for tests and tovra-invoke. A thread of its
// own stands in for the UI thread (posted tasks run FIFO); the window "main" only records what is
// done to it; page calls follow PageHost's rules (host/page_host.h) as if an app page made them;
// events, channel messages and what reaches the page's callbacks go to a line sink as JSON
// objects; tray calls are accepted and ignored; the clipboard is empty; exit and restart are
// recorded and reported. Thread-safe like Host.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/app_config.h"
#include "host/host.h"
#include "host/page_host.h"
#include "host/runtime.h"

namespace tovra::host::headless {

using host::app_identifier;

// One operation done to the fake window: its name and its numbers (size, position).
struct WindowOperation {
  std::string name;
  std::vector<double> values;
  bool operator==(const WindowOperation&) const = default;
};

class HeadlessWindow final : public Window {
 public:
  explicit HeadlessWindow(std::function<void(const WindowOperation&)> observer = {})
      : observer_(std::move(observer)) {}
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> minimize() override;
  Result<void> set_size(double width, double height) override;
  Result<void> set_position(double x, double y) override;
  bool is_visible() const override { return visible_; }
  Result<void> start_dragging();

  const std::vector<WindowOperation>& operations() const { return operations_; }
  void clear_operations() { operations_.clear(); }

 private:
  void record(std::string name, std::vector<double> values = {});
  std::function<void(const WindowOperation&)> observer_;
  std::vector<WindowOperation> operations_;
  bool visible_ = false;
};

// What the headless host reports, and to whom.
struct HeadlessHooks {
  // Gets {"event": NAME, "payload": P} for each event emitted, {"channel": N, "message": M} and
  // {"callback": N, "message": M} for what the page's channels and callbacks receive, in order,
  // from any thread (never two at once).
  std::function<void(const Json& line)> sink = {};
  // Called on the UI thread with every window operation.
  std::function<void(const WindowOperation&)> window_observer = {};
  // Called from the thread that asked; the host itself keeps running.
  std::function<void(int status)> on_exit = {};
  std::function<void()> on_restart = {};
};

class HeadlessHost final : public PageHost {
 public:
  using Hooks = HeadlessHooks;

  explicit HeadlessHost(Hooks hooks = {});
  ~HeadlessHost() override;
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  bool on_ui_thread() const override;
  void post_to_ui(std::function<void()> task) override;
  Window* find_window(std::string_view label) override;
  Result<void> create_tray_menu(TrayMenuSpec menu) override;
  Result<void> load_tray_image(std::string_view png) override;
  Result<void> create_tray(TraySpec spec) override;
  void exit(int status) override;
  void restart() override;
  Result<std::filesystem::path> app_data_dir() const override;
  Result<std::filesystem::path> app_local_data_dir() const override;
  Runtime& runtime() override { return runtime_; }

  // A new channel and the page's reference to it, {"__channel": N}.
  Json new_channel();
  // Runs `task` on the UI thread and waits for it (at once when already there).
  void run_on_ui_and_wait(std::function<void()> task);
  // UI thread only.
  HeadlessWindow& main_window() { return main_window_; }
  // The last tray menu and tray built, if any (UI thread only).
  const TrayMenuSpec* tray_menu() const { return tray_menu_ ? &*tray_menu_ : nullptr; }
  const TraySpec* tray() const { return tray_ ? &*tray_ : nullptr; }
  std::optional<int> exit_status() const;
  bool restart_requested() const;

 private:
  class HeadlessChannel;
  void deliver_impl(std::int64_t callback, const Json& message) override;
  std::shared_ptr<Channel> channel_impl(std::int64_t id) override;
  Result<void> start_dragging_impl() override;
  void event_emitted_impl(std::string_view event, const Json& payload) override;
  void write_line(const Json& line);
  void run_ui_loop();

  Hooks hooks_;
  HeadlessWindow main_window_;
  std::optional<TrayMenuSpec> tray_menu_;
  std::optional<TraySpec> tray_;

  std::mutex sink_mutex_;

  mutable std::mutex state_mutex_;
  std::map<int64_t, std::shared_ptr<Channel>> channels_;
  int64_t next_channel_id_ = 1;
  std::optional<int> exit_status_;
  bool restart_requested_ = false;

  std::mutex ui_mutex_;
  std::condition_variable ui_ready_;
  std::deque<std::function<void()>> ui_tasks_;
  bool ui_stopping_ = false;
  std::thread ui_thread_;

  Runtime runtime_;  // destroyed after the UI thread has stopped
};

}  // namespace tovra::host::headless
