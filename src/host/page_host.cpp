/*
 * Takes a page's call from arrival to answer. handle_call holds it until calls are accepted,
 * refuses pages that are not the app's, and then picks either the built-in table, behind the
 * permission check, or the program's router. Whichever path is taken, the answer goes through
 * answer_on_ui, so replies share one queue with the event deliveries that emit posts. The listener
 * list is touched only on the UI thread and so needs no lock; emit reaches it by posting a task.
 */
#include "host/page_host.h"

#include <cmath>

#include "host/channel_reference.h"
#include "host/runtime.h"
#include "util/json_fields.h"

namespace tovra::host {

// A built-in command that the permission table allowed; it answers through the reply, at once
// or later. `args` is always an object.
struct PageHost::Builtin {
  BuiltinSignature signature;
  std::function<void(PageHost& host, const Json& args, Reply reply)> run;
};

PageHost::PageHost(PermissionTable permissions, std::string main_label)
    : permissions_(std::move(permissions)), main_label_(std::move(main_label)) {}

void PageHost::event_emitted_impl(std::string_view, const Json&) {}

void PageHost::page_changed_impl() {}

ClipboardImageSource* PageHost::dropped_images_impl() {
  return nullptr;
}

void PageHost::outline_changed_impl(std::vector<PixelRect>) {}

void PageHost::set_command_router(CommandRouter router) {
  router_ = std::move(router);
}

void PageHost::set_clipboard_image_source(std::unique_ptr<ClipboardImageSource> source) {
  clipboard_ = std::move(source);
}

// Posts even when already on the UI thread, so the reply never runs inside the call that produced
// it, and tasks queued earlier run first. The lambda is mutable because it moves the stored answer
// out.
void PageHost::answer_on_ui(Reply reply, Result<Json> answer) {
  post_to_ui([reply = std::move(reply), answer = std::move(answer)]() mutable {
    reply(std::move(answer));
  });
}

// The flag is set first, or handle_call would put each call back on hold. The list is moved to a
// local so that the loop does not walk a member that handle_call can append to.
void PageHost::accept_calls() {
  accepting_calls_ = true;
  auto held = std::move(held_calls_);
  for (auto& [call, reply] : held) handle_call(std::move(call), std::move(reply));
}

void PageHost::handle_call(PageCall call, Reply reply) {
  if (!accepting_calls_) {
    held_calls_.emplace_back(std::move(call), std::move(reply));
    return;
  }
  // Comes before the split into built-in and routed commands, so it covers both; the router itself
  // is not told where a call came from.
  if (!call.from_app_page) {
    answer_on_ui(std::move(reply), error("Command " + call.command + " not allowed by ACL"));
    return;
  }
  if (is_builtin_command(call.command)) {
    const Caller caller{main_label_, main_label_, OriginKind::local};
    if (auto allowed = check_builtin_command(permissions_, call.command, caller); !allowed) {
      answer_on_ui(std::move(reply), std::move(allowed).take_error());
      return;
    }
    // Arguments of another kind, such as null or an array, become an empty object, so the
    // built-ins can look up keys without checking first.
    if (!call.args.is_object()) call.args = Json::object();
    run_builtin(call, std::move(reply));
    return;
  }
  // The router may answer from a task's thread: every answer goes through the UI queue.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  auto forward = [this, shared_reply](Result<Json> answer) {
    answer_on_ui(*shared_reply, std::move(answer));
  };
  // The reply is shared because either the router or this line may need it. A router that returns
  // false must not have called forward, or the page's call would be answered twice.
  if (!router_ || !router_(call.command, std::move(call.args), forward))
    answer_on_ui(*shared_reply, error("Command " + call.command + " not found"));
}

// Listener numbering is not reset, so an id from the old document cannot match a listener of the
// new one.
void PageHost::page_changed() {
  listeners_.clear();
  page_changed_impl();
}

Result<void> PageHost::emit(std::string_view event, const Json& payload) {
  // Runs on the caller's thread before the post, so a back end sees the event ahead of its
  // deliveries. The task then owns copies of the name and payload, as the caller's may be gone
  // when it runs.
  event_emitted_impl(event, payload);
  post_to_ui([this, event = std::string(event), payload] { deliver_event(event, payload); });
  return success();
}

// If the first listen call gave handler 7 for event "x", its id is 1, and a payload of 5 calls
// deliver_impl(7, {"event": "x", "id": 1, "payload": 5}). An event without listeners delivers
// nothing.
void PageHost::deliver_event(const std::string& event, const Json& payload) {
  for (const Listener& listener : listeners_) {
    if (listener.event != event) continue;
    deliver_impl(listener.handler, {{"event", event}, {"id", listener.id}, {"payload", payload}});
  }
}

std::shared_ptr<Channel> PageHost::channel_from(const Json& reference) {
  const auto id = channel_id_of(reference);
  return id ? channel_impl(*id) : nullptr;
}

// The table is built once, on first use, and shared by all hosts; that works because its entries
// keep no host and get it as an argument. A command added here also shows up in
// builtin_signatures(), but it runs only if is_builtin_command knows it and the permission table
// allows it.
const std::vector<PageHost::Builtin>& PageHost::builtins() {
  // Answered as soon as the body returns.
  const auto at_once = [](Result<Json> (PageHost::*body)(const Json&)) {
    return [body](PageHost& host, const Json& args, Reply reply) {
      host.answer_on_ui(std::move(reply), (host.*body)(args));
    };
  };
  // An operation of the window "main" without arguments, answered with null.
  const auto on_main_window = [](Result<void> (*operation)(PageHost&, Window&)) {
    return [operation](PageHost& host, const Json&, Reply reply) {
      // Stays the answer when the lookup finds no window; otherwise it is replaced by null or by
      // the operation's own error.
      Result<Json> answer = error("window main not found");
      if (Window* window = host.find_window(host.main_label_)) {
        Result<void> done = operation(host, *window);
        answer = done ? Result<Json>(Json(nullptr)) : std::move(done).take_error();
      }
      host.answer_on_ui(std::move(reply), std::move(answer));
    };
  };
  static const std::vector<Builtin> table = {
      {{"plugin:event|listen", {"event", "handler"}}, at_once(&PageHost::listen)},
      {{"plugin:event|unlisten", {"eventId"}}, at_once(&PageHost::unlisten)},
      {{"plugin:event|emit", {"event", "payload"}}, at_once(&PageHost::emit_from_page)},
      {{"plugin:window|hide", {}},
       on_main_window([](PageHost&, Window& window) { return window.hide(); })},
      {{"plugin:window|minimize", {}},
       on_main_window([](PageHost&, Window& window) { return window.minimize(); })},
      {{"plugin:window|start_dragging", {}},
       on_main_window([](PageHost& host, Window&) { return host.start_dragging_impl(); })},
      {{"plugin:window|set_size", {"width", "height"}}, at_once(&PageHost::set_window_size)},
      {{outline_command, {"boxes"}}, at_once(&PageHost::set_outline)},
      {{clipboard_images_command, {}},
       [](PageHost& host, const Json&, Reply reply) {
         host.answer_images_of(host.clipboard_.get(), std::move(reply));
       }},
      {{dropped_images_command, {}},
       [](PageHost& host, const Json&, Reply reply) {
         host.answer_images_of(host.dropped_images_impl(), std::move(reply));
       }},
  };
  return table;
}

std::vector<BuiltinSignature> PageHost::builtin_signatures() {
  std::vector<BuiltinSignature> signatures;
  for (const Builtin& builtin : builtins()) signatures.push_back(builtin.signature);
  return signatures;
}

void PageHost::run_builtin(const PageCall& call, Reply reply) {
  for (const Builtin& builtin : builtins())
    if (builtin.signature.name == call.command)
      return builtin.run(*this, call.args, std::move(reply));
  // Reached when a command counts as built-in and is allowed, but has no row in the table.
  answer_on_ui(std::move(reply),
               error("Command " + call.command + " is not supported by this host"));
}

Result<Json> PageHost::listen(const Json& args) {
  const CommandArguments arguments(args, "listen");
  auto event = arguments.read("event", &JsonFields::text);
  if (!event) return std::move(event).take_error();
  auto handler = arguments.read("handler", &JsonFields::integer);
  if (!handler) return std::move(handler).take_error();
  // Taken only after both arguments were read, so a refused call uses up no id.
  const std::uint64_t id = next_listener_++;
  listeners_.push_back({id, std::move(*event), *handler});
  return Json(id);
}

Result<Json> PageHost::unlisten(const Json& args) {
  auto id = CommandArguments(args, "unlisten").read("eventId", &JsonFields::integer);
  if (!id) return std::move(id).take_error();
  // An id that matches no listener removes nothing and still answers null, so repeating the call
  // does no harm.
  std::erase_if(listeners_, [&](const Listener& listener) {
    return static_cast<std::int64_t>(listener.id) == *id;
  });
  return Json(nullptr);
}

// Delivers directly instead of going through emit: the event_emitted_impl hook is not told, and
// the listeners are served before this call's answer is queued. A missing payload is delivered as
// null.
Result<Json> PageHost::emit_from_page(const Json& args) {
  const CommandArguments arguments(args, "emit");
  auto event = arguments.read("event", &JsonFields::text);
  if (!event) return std::move(event).take_error();
  const Json* payload = arguments.fields().optional("payload");
  deliver_event(*event, payload ? *payload : Json(nullptr));
  return Json(nullptr);
}

Result<Json> PageHost::set_window_size(const Json& args) {
  Window* window = find_window(main_label_);
  if (!window) return error("window main not found");
  // Accepts {width, height} and the wrapped form {value: {width, height}}.
  const Json& size = args.contains("value") && args["value"].is_object() ? args["value"] : args;
  const CommandArguments arguments(size, "set_size");
  auto width = arguments.read("width", &JsonFields::number);
  if (!width) return std::move(width).take_error();
  auto height = arguments.read("height", &JsonFields::number);
  if (!height) return std::move(height).take_error();
  // Rejects infinities and NaN before they reach the window; zero and negative sizes pass through
  // to it.
  if (!std::isfinite(*width) || !std::isfinite(*height))
    return error("invalid args: the size must be finite");
  TOVRA_TRY(window->set_size(*width, *height));
  return Json(nullptr);
}

// The hook runs only for an outline that could be read; a bad one leaves the back end with the
// previous outline.
Result<Json> PageHost::set_outline(const Json& args) {
  auto boxes = read_outline(args);
  if (!boxes) return std::move(boxes).take_error();
  outline_changed_impl(outline_pixels(*boxes));
  return Json(nullptr);
}

// Without a source the page gets an empty image list, not an error. Otherwise the work goes from
// read()'s callback to a blocking task of the runtime and back to the UI queue. The steps pass one
// shared reply along, and they use this host, which has to live until the answer is posted.
void PageHost::answer_images_of(ClipboardImageSource* source, Reply reply) {
  if (!source) {
    answer_on_ui(std::move(reply), clipboard_images_json({}));
    return;
  }
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  source->read([this, shared_reply](ClipboardContent content) {
    // Reading a file list's images and encoding them stays off the UI thread.
    (void)runtime().spawn_blocking([this, shared_reply, content = std::move(content)] {
      answer_on_ui(*shared_reply, clipboard_images_json(clipboard_images(content)));
    });
  });
}

}  // namespace tovra::host
