// The reference for bench/startup: the least a GTK + WebKitGTK program needs to show the same
// built page from a custom scheme, with a stub bridge.
//
//   startup_reference DIST [load|handshake]
//
// load (the default): the window is shown when the page has loaded, and the page is told to show
// itself as soon as it listens for that. handshake: the window is shown, and the page told, at
// the page's notify_frontend_ready, as the program does; the page's weight then slows both alike.
// Either way a user style sheet outlines the page, so that the page's first frame differs from
// the plain background GTK paints before it, whatever the page shows by then.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

// Every call makes a round trip to the native side; the answers (and the "show" event) are what
// a fresh program gives the page, so that it renders as in the program.
constexpr const char* stub_bridge = R"js(
(() => {
  let next = 1;
  const callbacks = new Map();
  const listeners = [];
  const show = { state: "show", selected_text: null, window_x: null, window_y: null,
                 screen_bottom_y: null };
  const showTo = (listener) => {
    if (callbacks.has(listener.handler))
      callbacks.get(listener.handler)({ event: listener.event, id: listener.id, payload: show });
  };
  const canned = {
    "plugin:event|listen": (args) => {
      const listener = { id: next++, event: args.event, handler: args.handler };
      listeners.push(listener);
      if (window.__showAtListen && listener.event === "tovra://visibility")
        setTimeout(() => showTo(listener));
      return listener.id;
    },
    "get_model_config": () => ({ active: "default", all: ["default"] }),
    "get_api_key_status": () => false,
    "notify_frontend_ready": () => {
      if (!window.__showAtListen)
        for (const l of listeners) if (l.event === "tovra://visibility") showTo(l);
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

struct Reference {
  std::string dist;
  bool show_at_load = true;
  GtkWidget* window = nullptr;
};

const char* content_type(const std::string& path) {
  auto ends = [&](const char* suffix) {
    size_t n = std::strlen(suffix);
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
  };
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/vnd.microsoft.icon";
  return "text/html";
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* reference = static_cast<const Reference*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* body = nullptr;
  gsize size = 0;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents((reference->dist + path).c_str(), &body, &size, nullptr)) {
    GError* missing = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, missing);
    g_error_free(missing);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, content_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto* reference = static_cast<const Reference*>(data);
  gchar* text = jsc_value_to_string(message);
  if (!reference->show_at_load && g_strstr_len(text, -1, "\"notify_frontend_ready\""))
    gtk_widget_show(reference->window);
  g_free(text);
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  const auto* reference = static_cast<const Reference*>(data);
  if (event == WEBKIT_LOAD_FINISHED && reference->show_at_load) gtk_widget_show(reference->window);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: startup_reference DIST [load|handshake]\n");
    return 2;
  }
  Reference reference{argv[1], argc < 3 || std::strcmp(argv[2], "handshake") != 0};
  WebKitWebContext* context = webkit_web_context_new();
  if (g_getenv("TOVRA_BENCH_REFERENCE_SANDBOX"))
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bench", serve, &reference, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script =
      std::string(reference.show_at_load ? "window.__showAtListen = true;" : "") + stub_bridge;
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  WebKitUserStyleSheet* outline = webkit_user_style_sheet_new(
      "html { outline: 1px solid #808080; outline-offset: -1px; }",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, outline);
  webkit_user_style_sheet_unref(outline);

  reference.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(reference.window), "Idrevan Plenx");
  gtk_window_set_default_size(GTK_WINDOW(reference.window), 600, 700);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   &reference);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &reference);
  gtk_container_add(GTK_CONTAINER(reference.window), view);
  gtk_widget_show(view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_main();
  return 0;
}
