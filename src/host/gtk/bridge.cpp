/*
 * Carries a page's call from WebKit's script message signal to the host and its answer back. The
 * constructor installs the script and handler and connects on_call, which passes each message to
 * receive_call. That parses the message, marks where it came from and gives the host a callback
 * that settles the reply. A malformed message is refused at once and does not reach the host.
 */
#include "host/gtk/bridge.h"

#include <memory>
#include <string>
#include <utility>

#include "host/app_config.h"
#include "host/gtk/bridge_script.h"
#include "host/gtk/gtk_host.h"
#include "host/navigation_policy.h"

namespace tovra::host::gtk {

namespace {

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer self) {
  static_cast<Bridge*>(self)->receive_call(message, reply);
  // TRUE ends the signal's emission. The answer may still come later, because receive_call holds
  // its own reference to the reply.
  return TRUE;
}

GObjectPtr<WebKitUserContentManager> make_content_manager() {
  auto content = adopt(webkit_user_content_manager_new());
  const std::string source(bridge_script());
  const std::string allow = std::string(app_page_prefix) + "*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                              allow_list, nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  const std::string handler(bridge_handler_name);
  // The null world is the page's own, where the injected script also runs, so the script finds the
  // handler under window.webkit.messageHandlers.
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         handler.c_str(), nullptr);
  return content;
}

// The call `{cmd, args}` of a bridge message, or the text that refuses the message.
Result<PageCall> read_call(JSCValue* message) {
  Json parsed;
  // The bridge script posts JSON text. Any other kind of value leaves parsed null, and the object
  // test below refuses it.
  if (jsc_value_is_string(message)) {
    GCharPtr text(jsc_value_to_string(message));
    auto read = parse_json(text.get());
    if (!read) return error("invalid bridge message: " + read.error());
    parsed = std::move(read).value();
  }
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
    return error("invalid bridge message");
  PageCall call;
  call.command = parsed["cmd"].get<std::string>();
  call.args = parsed.contains("args") ? parsed["args"] : Json::object();
  return call;
}

}  // namespace

Bridge::Bridge(GtkHost& host) : host_(host), content_(make_content_manager()) {
  // The signal detail limits the connection to messages sent to this one handler name.
  const std::string signal =
      "script-message-with-reply-received::" + std::string(bridge_handler_name);
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_call), this);
}

void Bridge::receive_call(JSCValue* message, WebKitScriptMessageReply* raw_reply) {
  // The signal's reply is borrowed, so a reference is taken to keep it until the host answers.
  ScriptReplyPtr reply(webkit_script_message_reply_ref(raw_reply));
  auto call = read_call(message);
  if (!call) {
    webkit_script_message_reply_return_error_message(reply.get(), call.error().c_str());
    return;
  }
  const char* page = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  // Judged by the view's address when the call arrives, not by anything in the message. A missing
  // view or address gives false.
  call->from_app_page = page && is_app_page(page);

  // std::function may copy the callback, so the copies share one reply, and taking it in one
  // empties it for all.
  auto shared_reply = std::make_shared<ScriptReplyPtr>(std::move(reply));
  // Kept because the answer's value has to be made in the page's context, perhaps long after this
  // message is gone.
  auto shared_context =
      std::make_shared<GObjectPtr<JSCContext>>(retain(jsc_value_get_context(message)));
  // Held as a plain pointer, so the host must still exist whenever the answer comes.
  GtkHost* host = &host_;
  host_.handle_call(
      std::move(call).value(), [host, shared_reply, shared_context](Result<Json> answer) {
        if (!*shared_reply) return;  // answered already
        ScriptReplyPtr once = std::move(*shared_reply);
        // The messages the command sent reach the page before its answer.
        host->flush_page_messages();
        if (!answer) {
          webkit_script_message_reply_return_error_message(once.get(), answer.error().c_str());
          return;
        }
        const std::string text = to_json_text(*answer);
        auto value = adopt(jsc_value_new_from_json(shared_context->get(), text.c_str()));
        webkit_script_message_reply_return_value(once.get(), value.get());
      });
}

}  // namespace tovra::host::gtk
