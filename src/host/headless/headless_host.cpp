/*
 * Runs a queue of tasks on one thread of its own and turns what would reach a page into JSON lines
 * for the sink. Callers post tasks from any thread; the loop takes them one by one, and window
 * operations are recorded as they happen. Three mutexes split the shared state: one for the task
 * queue, one for the sink, and one for channels, exit status and the restart flag. None of them is
 * held while a task or an exit or restart hook runs.
 */
#include "host/headless/headless_host.h"

#include <future>

#include "host/channel_reference.h"
#include "host/permissions.h"
#include "util/required_thread.h"

namespace tovra::host::headless {

void HeadlessWindow::record(std::string name, std::vector<double> values) {
  // Stored before the observer runs, so an observer that reads operations() finds this one last.
  operations_.push_back({std::move(name), std::move(values)});
  if (observer_) observer_(operations_.back());
}

Result<void> HeadlessWindow::show() {
  visible_ = true;
  record("show");
  return success();
}

Result<void> HeadlessWindow::hide() {
  visible_ = false;
  record("hide");
  return success();
}

Result<void> HeadlessWindow::set_focus() {
  record("set_focus");
  return success();
}

Result<void> HeadlessWindow::minimize() {
  // A minimized window counts as not visible until show() is called.
  visible_ = false;
  record("minimize");
  return success();
}

Result<void> HeadlessWindow::set_size(double width, double height) {
  record("set_size", {width, height});
  return success();
}

Result<void> HeadlessWindow::set_position(double x, double y) {
  record("set_position", {x, y});
  return success();
}

Result<void> HeadlessWindow::start_dragging() {
  record("start_dragging");
  return success();
}

// Holds a plain reference to the host, so it must not be used once the host is gone. Sending
// reports true even when there is no sink and the line is dropped.
class HeadlessHost::HeadlessChannel final : public Channel {
 public:
  HeadlessChannel(HeadlessHost& owner, int64_t id) : owner_(owner), id_(id) {}
  bool send(const Json& message) override {
    Json line = Json::object();
    line["channel"] = id_;
    line["message"] = message;
    owner_.write_line(line);
    return true;
  }

 private:
  HeadlessHost& owner_;
  int64_t id_;
};

// Members are initialized in the order they are declared: hooks_ has to come before main_window_,
// which copies its observer from there because the parameter has already been moved from.
HeadlessHost::HeadlessHost(Hooks hooks)
    : PageHost(resolve_permission_table(default_capability(), permission_catalogue()), "main"),
      hooks_(std::move(hooks)),
      main_window_(hooks_.window_observer),
      ui_thread_(start_required_thread([this] { run_ui_loop(); })) {}

// Tasks queued before the stop still run, since the loop ends only on an empty queue; tasks posted
// later are dropped. The join has to come before the members that tasks use are destroyed.
HeadlessHost::~HeadlessHost() {
  {
    std::lock_guard lock(ui_mutex_);
    ui_stopping_ = true;
  }
  ui_ready_.notify_all();
  ui_thread_.join();
}

void HeadlessHost::run_ui_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(ui_mutex_);
      ui_ready_.wait(lock, [this] { return ui_stopping_ || !ui_tasks_.empty(); });
      // Waking with an empty queue means that the host is stopping.
      if (ui_tasks_.empty()) return;
      task = std::move(ui_tasks_.front());
      ui_tasks_.pop_front();
    }
    // Runs with the lock released, so that a task can itself post tasks.
    task();
  }
}

bool HeadlessHost::on_ui_thread() const {
  return std::this_thread::get_id() == ui_thread_.get_id();
}

void HeadlessHost::post_to_ui(std::function<void()> task) {
  {
    std::lock_guard lock(ui_mutex_);
    if (ui_stopping_) return;
    ui_tasks_.push_back(std::move(task));
  }
  ui_ready_.notify_one();
}

void HeadlessHost::run_on_ui_and_wait(std::function<void()> task) {
  // Waiting here on the UI thread would block the one thread that can run the task.
  if (on_ui_thread()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing by reference works because this frame waits in get() until the promise is set. An
  // exception from the task travels through the promise and is thrown again in the caller.
  post_to_ui([&] {
    try {
      task();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
}

Window* HeadlessHost::find_window(std::string_view label) {
  return label == "main" ? &main_window_ : nullptr;
}

void HeadlessHost::write_line(const Json& line) {
  if (!hooks_.sink) return;
  // Held during the call to keep lines whole and one at a time, so the sink must not cause another
  // line to be written from within itself.
  std::lock_guard lock(sink_mutex_);
  hooks_.sink(line);
}

void HeadlessHost::event_emitted_impl(std::string_view event, const Json& payload) {
  write_line({{"event", event}, {"payload", payload}});
}

void HeadlessHost::deliver_impl(std::int64_t callback, const Json& message) {
  write_line({{"callback", callback}, {"message", message}});
}

Result<void> HeadlessHost::start_dragging_impl() {
  return main_window_.start_dragging();
}

// Ids count up from 1: the first call returns {"__channel": 1}, and a message M sent on that
// channel becomes the line {"channel": 1, "message": M}.
Json HeadlessHost::new_channel() {
  std::lock_guard lock(state_mutex_);
  int64_t id = next_channel_id_++;
  channels_.emplace(id, std::make_shared<HeadlessChannel>(*this, id));
  return channel_reference(id);
}

std::shared_ptr<Channel> HeadlessHost::channel_impl(std::int64_t id) {
  std::lock_guard lock(state_mutex_);
  auto channel = channels_.find(id);
  return channel == channels_.end() ? nullptr : channel->second;
}

Result<void> HeadlessHost::create_tray_menu(TrayMenuSpec menu) {
  tray_menu_ = std::move(menu);
  return success();
}

Result<void> HeadlessHost::load_tray_image(std::string_view) {
  return success();
}

Result<void> HeadlessHost::create_tray(TraySpec spec) {
  tray_ = std::move(spec);
  return success();
}

void HeadlessHost::exit(int status) {
  {
    std::lock_guard lock(state_mutex_);
    exit_status_ = status;
  }
  // Called after the lock is released, so the hook can read exit_status() and finds the new value.
  if (hooks_.on_exit) hooks_.on_exit(status);
}

void HeadlessHost::restart() {
  {
    std::lock_guard lock(state_mutex_);
    restart_requested_ = true;
  }
  if (hooks_.on_restart) hooks_.on_restart();
}

std::optional<int> HeadlessHost::exit_status() const {
  std::lock_guard lock(state_mutex_);
  return exit_status_;
}

bool HeadlessHost::restart_requested() const {
  std::lock_guard lock(state_mutex_);
  return restart_requested_;
}

Result<std::filesystem::path> HeadlessHost::app_data_dir() const {
  return app_data_dir_from_environment();
}

Result<std::filesystem::path> HeadlessHost::app_local_data_dir() const {
  return app_data_dir_from_environment();
}

}  // namespace tovra::host::headless
