#include "host/gtk/gtk_host.h"

#include <gtk/gtk.h>

#include <cmath>
#include <utility>

#include "host/gtk/clipboard_image_source.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/main_window.h"
#include "host/gtk/toolkit.h"
#include "host/gtk/tray.h"
#include "host/gtk/ui_queue.h"
#include "host/permissions.h"

namespace tovra::host::gtk {

struct GtkHost::Shared {
  UiQueue queue;
  std::atomic<uint64_t> page_generation{0};
  MainWindow* window = nullptr;  // UI thread only
};

namespace {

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
    if (!alive || generation_->load() != page_) return false;
    // Dropped when the page has changed meanwhile.
    queue_->post([alive, generation = generation_, window = window_, page = page_,
                  callback = callback_, text = to_json_text(message)] {
      if (generation->load() == page && *window) (*window)->deliver(callback, text);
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

Result<double> number_arg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_number())
    return error(std::string("invalid args `") + key + "`: expected a number");
  return args[key].get<double>();
}

}  // namespace

GtkHost::GtkHost(const ApplicationContext& context, std::vector<std::string> arguments)
    : context_(context),
      arguments_(std::move(arguments)),
      ui_thread_(std::this_thread::get_id()),
      data_dir_(app_data_dir_from_environment()),
      shared_(std::make_shared<Shared>()),
      runtime_(std::make_unique<Runtime>()),
      clipboard_images_(std::make_unique<GtkClipboardImageSource>()) {}

GtkHost::~GtkHost() {
  shared_->window = nullptr;
  main_window_.reset();
  tray_.reset();
  tray_menu_.reset();
}

void GtkHost::set_command_router(CommandRouter router) {
  router_ = std::move(router);
}

void GtkHost::set_clipboard_image_source(std::unique_ptr<ClipboardImageSource> source) {
  clipboard_images_ = std::move(source);
}

void GtkHost::set_close_requested_handler(std::function<void()> handler) {
  close_requested_ = std::move(handler);
}

int GtkHost::run(std::function<void()> on_ready) {
  // The ready point is the loop's first event, ahead of anything posted meanwhile.
  run_once_first(std::move(on_ready));
  gtk_main();
  return exit_status_.load();
}

Result<void> GtkHost::create_main_window() {
  if (main_window_) return success();
  TOVRA_TRY(data_dir_);
  auto window = MainWindow::create(*this, context_, *data_dir_, app_cache_dir());
  if (!window) return std::move(window).take_error();
  main_window_ = std::move(*window);
  main_window_->on_close_requested([this] {
    if (close_requested_) close_requested_();
  });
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

Result<void> GtkHost::emit(std::string_view event, const Json& payload) {
  post_to_ui([this, event = std::string(event), payload] { deliver_event(event, payload); });
  return success();
}

void GtkHost::deliver_event(const std::string& event, const Json& payload) {
  if (!main_window_) return;
  for (const Listener& listener : listeners_) {
    if (listener.event != event) continue;
    Json message = {{"event", event}, {"id", listener.id}, {"payload", payload}};
    main_window_->deliver(listener.handler, to_json_text(message));
  }
}

std::shared_ptr<Channel> GtkHost::channel_from(const Json& reference) {
  if (!reference.is_object() || !reference.contains("__channel")) return nullptr;
  const Json& id = reference["__channel"];
  if (!id.is_number_integer() && !id.is_number_unsigned()) return nullptr;
  return std::make_shared<PageChannel>(std::weak_ptr<void>(shared_), &shared_->queue,
                                       &shared_->page_generation, &shared_->window,
                                       id.get<int64_t>());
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
  auto tray = Tray::create(std::move(tray_menu_), *tray_image_, std::move(spec));
  if (!tray) return std::move(tray).take_error();
  tray_ = std::move(*tray);
  return success();
}

void GtkHost::exit(int status) {
  exit_status_.store(status);
  post_to_ui([] { gtk_main_quit(); });
}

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

Result<std::filesystem::path> GtkHost::app_local_data_dir() const {
  return data_dir_;
}

Runtime& GtkHost::runtime() {
  return *runtime_;
}

void GtkHost::answer_on_ui(Reply reply, Result<Json> answer) {
  post_to_ui([reply = std::move(reply), answer = std::move(answer)]() mutable {
    reply(std::move(answer));
  });
}

void GtkHost::accept_calls() {
  accepting_calls_ = true;
  auto held = std::move(held_calls_);
  for (auto& [call, reply] : held) handle_call(std::move(call), std::move(reply));
}

void GtkHost::handle_call(Call call, Reply reply) {
  if (!accepting_calls_) {
    held_calls_.emplace_back(std::move(call), std::move(reply));
    return;
  }
  if (!call.from_app_page) {
    answer_on_ui(std::move(reply), error("Command " + call.command + " not allowed by ACL"));
    return;
  }
  if (is_builtin_command(call.command)) {
    const std::string& label = context_.configuration.main_window.label;
    Caller caller{label, label, OriginKind::local};
    if (auto allowed = check_builtin_command(context_.permissions, call.command, caller);
        !allowed) {
      answer_on_ui(std::move(reply), std::move(allowed).take_error());
      return;
    }
    run_builtin(call.command, call.args.is_object() ? call.args : Json::object(), std::move(reply));
    return;
  }
  // The dispatcher may answer from a task's thread: forward every answer through the queue.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  auto forward = [this, shared_reply](Result<Json> answer) {
    answer_on_ui(*shared_reply, std::move(answer));
  };
  if (!router_ || !router_(call.command, std::move(call.args), forward))
    answer_on_ui(*shared_reply, error("Command " + call.command + " not found"));
}

void GtkHost::read_clipboard_images(Reply reply) {
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  clipboard_images_->read([this, shared_reply](ClipboardContent content) {
    // Reading a file list's images and encoding them stays off the UI thread.
    (void)runtime_->spawn_blocking([this, shared_reply, content = std::move(content)] {
      answer_on_ui(*shared_reply, clipboard_images_json(clipboard_images(content)));
    });
  });
}

const std::vector<GtkHost::Builtin>& GtkHost::builtins() {
  // Answered as soon as the body returns.
  const auto at_once = [](Result<Json> (GtkHost::*body)(const Json&)) {
    return [body](GtkHost& host, const Json& args, Reply reply) {
      host.answer_on_ui(std::move(reply), (host.*body)(args));
    };
  };
  // An operation of the window "main" without arguments, answered with null.
  const auto on_main_window = [](Result<void> (MainWindow::*operation)()) {
    return [operation](GtkHost& host, const Json&, Reply reply) {
      Result<Json> answer = error("window main not found");
      if (host.main_window_) {
        Result<void> done = ((*host.main_window_).*operation)();
        answer = done ? Result<Json>(Json(nullptr)) : std::move(done).take_error();
      }
      host.answer_on_ui(std::move(reply), std::move(answer));
    };
  };
  // The body keeps the reply and answers later.
  const auto later = [](void (GtkHost::*body)(Reply)) {
    return [body](GtkHost& host, const Json&, Reply reply) { (host.*body)(std::move(reply)); };
  };
  static const std::vector<Builtin> table = {
      {"plugin:event|listen", at_once(&GtkHost::listen)},
      {"plugin:event|unlisten", at_once(&GtkHost::unlisten)},
      {"plugin:event|emit", at_once(&GtkHost::emit_from_page)},
      {"plugin:window|hide", on_main_window(&MainWindow::hide)},
      {"plugin:window|minimize", on_main_window(&MainWindow::minimize)},
      {"plugin:window|start_dragging", on_main_window(&MainWindow::start_dragging)},
      {"plugin:window|set_size", at_once(&GtkHost::set_window_size)},
      {clipboard_images_command, later(&GtkHost::read_clipboard_images)},
  };
  return table;
}

void GtkHost::run_builtin(const std::string& command, const Json& args, Reply reply) {
  for (const Builtin& builtin : builtins())
    if (builtin.name == command) return builtin.run(*this, args, std::move(reply));
  answer_on_ui(std::move(reply), error("Command " + command + " is not supported by this host"));
}

Result<Json> GtkHost::listen(const Json& args) {
  if (!args.contains("event") || !args["event"].is_string())
    return error("invalid args `event` for command `listen`: expected a string");
  if (!args.contains("handler") || !args["handler"].is_number_integer())
    return error("invalid args `handler` for command `listen`: expected a callback id");
  uint64_t id = next_listener_++;
  listeners_.push_back({id, args["event"].get<std::string>(), args["handler"].get<int64_t>()});
  return Json(id);
}

Result<Json> GtkHost::unlisten(const Json& args) {
  if (!args.contains("eventId") || !args["eventId"].is_number_integer())
    return error("invalid args `eventId` for command `unlisten`: expected a listener id");
  uint64_t id = args["eventId"].get<uint64_t>();
  std::erase_if(listeners_, [id](const Listener& listener) { return listener.id == id; });
  return Json(nullptr);
}

Result<Json> GtkHost::emit_from_page(const Json& args) {
  if (!args.contains("event") || !args["event"].is_string())
    return error("invalid args `event` for command `emit`: expected a string");
  deliver_event(args["event"].get<std::string>(), args.value("payload", Json(nullptr)));
  return Json(nullptr);
}

Result<Json> GtkHost::set_window_size(const Json& args) {
  if (!main_window_) return error("window main not found");
  // Accepts {width, height} and the wrapped form {value: {width, height}}.
  const Json& size = args.contains("value") && args["value"].is_object() ? args["value"] : args;
  auto width = number_arg(size, "width");
  if (!width) return std::move(width).take_error();
  auto height = number_arg(size, "height");
  if (!height) return std::move(height).take_error();
  if (!std::isfinite(*width) || !std::isfinite(*height))
    return error("invalid args: the size must be finite");
  TOVRA_TRY(main_window_->set_size(*width, *height));
  return Json(nullptr);
}

void GtkHost::flush_page_messages() {
  if (main_window_) main_window_->flush_deliveries();
}

void GtkHost::page_changed() {
  shared_->page_generation.fetch_add(1);
  listeners_.clear();
}

}  // namespace tovra::host::gtk
