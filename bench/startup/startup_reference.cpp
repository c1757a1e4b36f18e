// The reference for bench/startup: the least a GTK + WebKitGTK program needs to show the same
// page from a custom scheme, with a stub bridge; the window is shown at the page's handshake.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "host/gtk/brotli_decoder.h"
#include "host/gtk/page_assets.h"

namespace {

// Every call makes a round trip to the native side; the answers (and the "show" event after the
// handshake) are what a fresh program gives the page, so that it renders as in the program.
constexpr const char* stub_bridge = R"js(
(() => {
  let next = 1;
  const callbacks = new Map();
  const listeners = [];
  const show = { state: "show", selected_text: null, window_x: null, window_y: null,
                 screen_bottom_y: null };
  const canned = {
    "plugin:event|listen": (args) => {
      const id = next++;
      listeners.push({ id, event: args.event, handler: args.handler });
      return id;
    },
    "get_model_config": () => ({ active: "default", all: ["default"] }),
    "get_api_key_status": () => false,
    "notify_frontend_ready": () => {
      for (const l of listeners)
        if (l.event === "tovra://visibility" && callbacks.has(l.handler))
          callbacks.get(l.handler)({ event: l.event, id: l.id, payload: show });
      return null;
    },
  };
  window.__TOVRA__ = {
    invoke: async (cmd, args = {}) => {
      await window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ cmd, args }));
      return cmd in canned ? canned[cmd](args) : null;
    },
    transformCallback: (fn) => { const id = next++; callbacks.set(id, fn); return id; },
    unregisterCallback: (id) => callbacks.delete(id),
    deliver: () => {},
  };
})();)js";

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto asset = tovra::host::lookup_embedded_asset(tovra::host::gtk::embedded_page_assets(),
                                                  webkit_uri_scheme_request_get_path(request),
                                                  tovra::host::gtk::brotli_decompress);
  auto* body = new std::string(asset ? asset->bytes : std::string());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(response,
                                              asset ? asset->content_type.c_str() : "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Shows the window at the handshake, where the program shows its own.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer window) {
  gchar* text = jsc_value_to_string(message);
  if (g_strstr_len(text, -1, "\"notify_frontend_ready\"")) gtk_widget_show(GTK_WIDGET(window));
  g_free(text);
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  if (g_getenv("TOVRA_BENCH_REFERENCE_SANDBOX"))
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(stub_bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Idrevan Plenx");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 700);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   window);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_main();
  return 0;
}
