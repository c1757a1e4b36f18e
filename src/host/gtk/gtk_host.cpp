/*
 * Joins the general page host to GTK: it owns the main window, the tray and the runtime, and
 * passes page hooks on to the window if there is one. Work from other threads reaches the UI
 * thread through the queue in Shared. Page channels refer to Shared weakly and remember the page
 * generation they were made in, so they go dead when the host is gone or the page changes. run
 * blocks in the GTK loop until exit posts the quit.
 */
#include "host/gtk/gtk_host.h"

#include <gtk/gtk.h>

#include <utility>

#include "host/gtk/clipboard_image_source.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/main_window.h"
#include "host/gtk/toolkit.h"
#include "host/gtk/tray.h"
#include "host/gtk/ui_queue.h"

namespace tovra::host::gtk {

// The host holds this strongly and channels weakly. A queued channel message also holds it, so the
// pointers it uses stay valid until it has run.
struct GtkHost::Shared {
  UiQueue queue;
  std::atomic<uint64_t> page_generation{0};
  MainWindow* window = nullptr;  // UI thread only
};

namespace {

// The raw pointers lead into the object behind owner_, so send uses them only while it holds a
// lock on it. That owner is typed void because Shared is private to GtkHost.
class PageChannel final : public Channel {
 public:
  PageChannel(std::weak_ptr<void> owner, UiQueue* queue, std::atomic<uint64_t>* generation,
              MainWindow** window, int64_t callback)
      : owner_(std::move(owner)),
        queue_(queue),
        generation_(generation),
        window_(window),
        callback_(callback),
        page_(generation->load()) {}

  bool send(const Json& message) override {
    std::shared_ptr<void> alive = owner_.lock();
    // False tells the sender that the channel is finished. True means only that the message was
    // queued, not that the page got it.
    if (!alive || generation_->load() != page_) return false;
    // Dropped when the page has changed meanwhile.
    queue_->post([alive, generation = generation_, window = window_, page = page_,
                  callback = callback_, message] {
      // The window is looked up when the task runs, as it may not exist yet or may be gone. A
      // message queued in generation 3 is skipped once the counter reads 4.
      if (generation->load() == page && *window) (*window)->deliver(callback, message);
    });
    return true;
  }

 private:
  std::weak_ptr<void> owner_;
  UiQueue* queue_;
  std::atomic<uint64_t>* generation_;
  MainWindow** window_;
  int64_t callback_;
  uint64_t page_;
};

}  // namespace

GtkHost::GtkHost(const ApplicationContext& context, std::vector<std::string> arguments)
    : PageHost(context.permissions, context.configuration.main_window.label),
      context_(context),
      arguments_(std::move(arguments)),
      ui_thread_(std::this_thread::get_id()),
      data_dir_(app_data_dir_from_environment()),
      shared_(std::make_shared<Shared>()),
      runtime_(std::make_unique<Runtime>()) {
  set_clipboard_image_source(std::make_unique<GtkClipboardImageSource>());
}

GtkHost::~GtkHost() {
  // Shared can outlive the host, so its window pointer is cleared before the window is destroyed.
  shared_->window = nullptr;
  main_window_.reset();
  tray_.reset();
  tray_menu_.reset();
}

void GtkHost::set_close_requested_handler(std::function<void()> handler) {
  close_requested_ = std::move(handler);
}

int GtkHost::run(std::function<void()> on_ready) {
  // The ready point is the loop's first event, ahead of anything posted meanwhile.
  run_once_first(std::move(on_ready));
  gtk_main();
  // exit stores the status before it posts the quit, so the value is in place when the loop ends.
  return exit_status_.load();
}

Result<void> GtkHost::create_main_window() {
  // A second call succeeds and leaves the existing window alone.
  if (main_window_) return success();
  // The directory was looked up in the constructor and may hold an error, which has to be dealt
  // with before it is dereferenced below.
  TOVRA_TRY(data_dir_);
  auto window = MainWindow::create(*this, context_, *data_dir_, app_cache_dir());
  if (!window) return std::move(window).take_error();
  main_window_ = std::move(*window);
  main_window_->on_close_requested([this] {
    // The handler is looked up at the time of the close, so one set after the window was created
    // still takes effect.
    if (close_requested_) close_requested_();
  });
  // From here on, queued channel messages can reach the window.
  shared_->window = main_window_.get();
  return success();
}

void GtkHost::load_main_page() {
  if (main_window_) main_window_->load(context_.configuration.main_window.url);
}

bool GtkHost::on_ui_thread() const {
  return std::this_thread::get_id() == ui_thread_;
}

void GtkHost::post_to_ui(std::function<void()> task) {
  shared_->queue.post(std::move(task));
}

Window* GtkHost::find_window(std::string_view label) {
  if (label == context_.configuration.main_window.label) return main_window_.get();
  return nullptr;
}

void GtkHost::deliver_impl(std::int64_t callback, const Json& message) {
  if (main_window_) main_window_->deliver(callback, message);
}

std::shared_ptr<Channel> GtkHost::channel_impl(std::int64_t id) {
  return std::make_shared<PageChannel>(std::weak_ptr<void>(shared_), &shared_->queue,
                                       &shared_->page_generation, &shared_->window, id);
}

Result<void> GtkHost::start_dragging_impl() {
  if (!main_window_) return error("window main not found");
  return main_window_->start_dragging();
}

ClipboardImageSource* GtkHost::dropped_images_impl() {
  return main_window_ ? &main_window_->drop_source() : nullptr;
}

void GtkHost::outline_changed_impl(std::vector<PixelRect> outline) {
  if (main_window_) main_window_->set_outline(std::move(outline));
}

Result<void> GtkHost::create_tray_menu(TrayMenuSpec menu) {
  auto created = TrayMenu::create(std::move(menu));
  if (!created) return std::move(created).take_error();
  tray_menu_ = std::move(*created);
  return success();
}

Result<void> GtkHost::load_tray_image(std::string_view png) {
  auto image = TrayImage::decode(png);
  if (!image) return std::move(image).take_error();
  tray_image_ = std::move(*image);
  return success();
}

Result<void> GtkHost::create_tray(TraySpec spec) {
  if (!tray_menu_) return error("no tray menu made");
  if (!tray_image_) return error("no tray image loaded");
  // The menu is given away, so another tray needs a new create_tray_menu first; the image stays
  // with the host.
  auto tray = Tray::create(std::move(tray_menu_), *tray_image_, std::move(spec));
  if (!tray) return std::move(tray).take_error();
  tray_ = std::move(*tray);
  return success();
}

void GtkHost::exit(int status) {
  exit_status_.store(status);
  // Quitting the loop belongs on the UI thread, while exit may be called from any.
  post_to_ui([] { gtk_main_quit(); });
}

// Starts a second instance of the running executable, then ends this one. With arguments "app" and
// "--x" the array is "/proc/self/exe", "app", "--x", null. Its pointers borrow from self and
// arguments_, which both outlast the spawn call.
void GtkHost::restart() {
  std::vector<gchar*> argv;
  std::string self = "/proc/self/exe";
  argv.push_back(self.data());
  for (std::string& argument : arguments_) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GError* failure = nullptr;
  // argv[0] is the file to run; the program sees its own original argv[0].
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr,
                     nullptr, &failure)) {
    GErrorPtr owned(failure);
    return;  // keep this instance rather than end with none
  }
  exit(0);
}

Result<std::filesystem::path> GtkHost::app_data_dir() const {
  return data_dir_;
}

// The same directory as app_data_dir: this host makes no difference between the two.
Result<std::filesystem::path> GtkHost::app_local_data_dir() const {
  return data_dir_;
}

Runtime& GtkHost::runtime() {
  return *runtime_;
}

void GtkHost::flush_page_messages() {
  if (main_window_) main_window_->flush_deliveries();
}

void GtkHost::page_changed_impl() {
  // Retires the channels made so far, along with their messages still in the queue.
  shared_->page_generation.fetch_add(1);
}

}  // namespace tovra::host::gtk
