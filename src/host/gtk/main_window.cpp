#include "host/gtk/main_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "host/asset_scope.h"
#include "host/embedded_assets.h"
#include "host/gtk/bridge_script.h"
#include "host/gtk/brotli_decoder.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/png_pixbuf.h"
#include "host/navigation_policy.h"

namespace tovra::host::gtk {

namespace {

const std::string app_prefix = std::string(app_origin) + "/";

bool is_app_page(const char* uri) {
  return uri && std::string_view(uri).starts_with(app_prefix);
}

bool is_web_link(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://");
}

void open_in_browser(const char* uri) {
  if (!uri || !is_web_link(uri)) return;
  GError* failure = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &failure)) GErrorPtr owned(failure);
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 403:
      return "Forbidden";
    default:
      return "Not Found";
  }
}

void finish_request(WebKitURISchemeRequest* request, int status, std::string body,
                    const std::string& content_type, const std::string* policy = nullptr) {
  auto owned = std::make_unique<std::string>(std::move(body));
  const std::string* text = owned.get();
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned.release());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), text->size()));
  webkit_uri_scheme_response_set_status(response.get(), status, reason_phrase(status));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

}  // namespace

struct MainWindow::Impl {
  GtkHost& host;
  const ApplicationContext& context;
  std::filesystem::path data_dir;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list; destroyed in ~Impl
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitWebContext> web_context;
  GObjectPtr<WebKitUserContentManager> content;
  std::function<void()> close_requested;

  Impl(GtkHost& owner, const ApplicationContext& app, std::filesystem::path dir)
      : host(owner), context(app), data_dir(std::move(dir)) {}
  ~Impl() {
    if (window) gtk_widget_destroy(window);
  }

  void serve_app(WebKitURISchemeRequest* request) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedAsset> asset;
    if (uri == app_origin || uri.starts_with(app_prefix))
      asset = lookup_embedded_asset(*context.assets, path ? path : "", brotli_decompress);
    if (!asset) {
      finish_request(request, 404, {}, "text/plain");
      return;
    }
    if (asset->path.ends_with(".html")) {
      std::string policy =
          content_security_policy(document_script_hashes(*context.assets, asset->path));
      finish_request(request, 200, std::move(asset->bytes), asset->content_type, &policy);
      return;
    }
    finish_request(request, 200, std::move(asset->bytes), asset->content_type);
  }

  void serve_asset(WebKitURISchemeRequest* request) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    AssetRequest asset;
    if (uri.starts_with("asset://localhost/"))
      asset = read_asset_request(path ? path : "", {data_dir});
    if (asset.access == AssetAccess::forbidden) {
      finish_request(request, 403, {}, "text/plain");
      return;
    }
    if (asset.access == AssetAccess::missing) {
      finish_request(request, 404, {}, "text/plain");
      return;
    }
    std::string type = content_type_for(asset.bytes, asset.file.string());
    finish_request(request, 200, std::move(asset.bytes), type);
  }

  void receive_call(JSCValue* message, WebKitScriptMessageReply* raw_reply) {
    ReplyPtr reply(webkit_script_message_reply_ref(raw_reply));
    GtkHost::Call call;
    const char* page = webkit_web_view_get_uri(view);
    call.from_app_page = page && is_app_page(page);
    Json parsed;
    if (jsc_value_is_string(message)) {
      GCharPtr text(jsc_value_to_string(message));
      auto read = parse_json(text.get());
      if (!read) {
        const std::string refusal = "invalid bridge message: " + read.error();
        webkit_script_message_reply_return_error_message(reply.get(), refusal.c_str());
        return;
      }
      parsed = std::move(read).value();
    }
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
      webkit_script_message_reply_return_error_message(reply.get(), "invalid bridge message");
      return;
    }
    call.command = parsed["cmd"].get<std::string>();
    call.args = parsed.contains("args") ? parsed["args"] : Json::object();

    auto context =
        GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
    auto shared_reply = std::make_shared<ReplyPtr>(std::move(reply));
    auto shared_context = std::make_shared<GObjectPtr<JSCContext>>(std::move(context));
    host.handle_call(std::move(call), [shared_reply, shared_context](Result<Json> answer) {
      if (!*shared_reply) return;  // answered already
      ReplyPtr once = std::move(*shared_reply);
      if (!answer) {
        webkit_script_message_reply_return_error_message(once.get(), answer.error().c_str());
        return;
      }
      std::string text = to_json_text(*answer);
      auto value = adopt(jsc_value_new_from_json(shared_context->get(), text.c_str()));
      webkit_script_message_reply_return_value(once.get(), value.get());
    });
  }

  gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    NavigationVerdict verdict =
        decide_navigation(uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                          webkit_navigation_action_is_user_gesture(action));
    if (verdict.open_in_browser) open_in_browser(uri);
    if (verdict.load) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
};

namespace {

void on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<MainWindow::Impl*>(self)->serve_app(request);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<MainWindow::Impl*>(self)->serve_asset(request);
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer self) {
  static_cast<MainWindow::Impl*>(self)->receive_call(message, reply);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer self) {
  return static_cast<MainWindow::Impl*>(self)->decide(decision, type);
}

// window.open: never a second window; a web address the user asked for goes to the browser.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (decide_navigation(uri ? uri : "", true, webkit_navigation_action_is_user_gesture(action))
          .open_in_browser)
    open_in_browser(uri);
  return nullptr;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow::Impl*>(self)->host.page_changed();
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // The page is gone with its process; bring it back rather than leave an empty window.
  webkit_web_view_reload(view);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* impl = static_cast<MainWindow::Impl*>(self);
  if (impl->close_requested) impl->close_requested();
  return TRUE;
}

gboolean on_draw_clear(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

// Tests that read the page's DOM ask for WebKit's automation with TOVRA_AUTOMATION=1; a normal
// run never allows it.
bool automation_requested() {
  const char* automation = std::getenv("TOVRA_AUTOMATION");
  return automation && std::string_view(automation) == "1";
}

// A WebDriver session drives the one window "main": it gets the existing view, not a new one.
GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
  return GTK_WIDGET(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tovra");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), view);
}

GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& data_dir,
                                              const std::filesystem::path& cache_dir) {
  std::string data = (data_dir / "webview").string();
  std::string cache = (cache_dir / "webview").string();
  auto manager = adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  // One page, loaded once and never navigated: no back-forward or page cache to keep.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_automation_allowed(context.get(), automation_requested());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(asset_scheme).c_str());
  return context;
}

GObjectPtr<WebKitUserContentManager> make_content_manager() {
  auto content = adopt(webkit_user_content_manager_new());
  std::string source(bridge_script());
  const std::string allow = app_prefix + "*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  std::string handler(bridge_handler_name);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         handler.c_str(), nullptr);
  return content;
}

}  // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(GtkHost& host,
                                                       const ApplicationContext& context,
                                                       const std::filesystem::path& data_dir,
                                                       const std::filesystem::path& cache_dir) {
  const WindowSettings& settings = context.configuration.main_window;
  auto impl = std::make_unique<Impl>(host, context, data_dir);
  Impl* self = impl.get();

  impl->web_context = make_web_context(data_dir, cache_dir);
  webkit_web_context_register_uri_scheme(impl->web_context.get(), std::string(app_scheme).c_str(),
                                         on_app_request, self, nullptr);
  webkit_web_context_register_uri_scheme(impl->web_context.get(), std::string(asset_scheme).c_str(),
                                         on_asset_request, self, nullptr);
  impl->content = make_content_manager();
  std::string signal = "script-message-with-reply-received::" + std::string(bridge_handler_name);
  g_signal_connect(impl->content.get(), signal.c_str(), G_CALLBACK(on_call), self);

  WebKitSettings* web_settings =
      webkit_settings_new_with_settings("enable-javascript", TRUE, "enable-developer-extras", FALSE,
                                        "javascript-can-open-windows-automatically", FALSE,
                                        "enable-write-console-messages-to-stdout", FALSE, nullptr);
  impl->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->web_context.get(),
                   "user-content-manager", impl->content.get(), "settings", web_settings,
                   "is-controlled-by-automation", automation_requested(), nullptr));
  g_object_unref(web_settings);
  if (automation_requested())
    g_signal_connect(impl->web_context.get(), "automation-started",
                     G_CALLBACK(on_automation_started), impl->view);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(impl->view, &clear);
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  g_signal_connect(impl->view, "create", G_CALLBACK(on_create), self);
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(on_load_changed), self);
  g_signal_connect(impl->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   self);

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(impl->window);
  gtk_window_set_title(window, settings.title.c_str());
  // The icon window managers and task bars show; a window without it still works.
  if (auto icon = decode_png_pixbuf(context.default_window_icon_png))
    gtk_window_set_icon(window, icon->get());
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_default_size(window, static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  if (settings.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(impl->window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(impl->window, visual);
    gtk_widget_set_app_paintable(impl->window, TRUE);
    g_signal_connect(impl->window, "draw", G_CALLBACK(on_draw_clear), nullptr);
  }
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(on_delete), self);
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
  gtk_widget_show(GTK_WIDGET(impl->view));  // the window itself stays hidden
  gtk_widget_realize(impl->window);         // it exists for the window system, unmapped
  return std::unique_ptr<MainWindow>(new MainWindow(std::move(impl)));
}

MainWindow::MainWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MainWindow::~MainWindow() = default;

void MainWindow::load(const std::string& page) {
  std::string uri = app_prefix + page;
  webkit_web_view_load_uri(impl_->view, uri.c_str());
}

void MainWindow::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(impl_->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void MainWindow::on_close_requested(std::function<void()> handler) {
  impl_->close_requested = std::move(handler);
}

Result<void> MainWindow::show() {
  gtk_widget_show(impl_->window);
  return success();
}

Result<void> MainWindow::hide() {
  gtk_widget_hide(impl_->window);
  return success();
}

Result<void> MainWindow::set_focus() {
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* surface = gtk_widget_get_window(impl_->window);
  if (surface && GDK_IS_X11_WINDOW(surface)) time = gdk_x11_get_server_time(surface);
  gtk_window_present_with_time(GTK_WINDOW(impl_->window), time);
  gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
  return success();
}

Result<void> MainWindow::minimize() {
  gtk_window_iconify(GTK_WINDOW(impl_->window));
  return success();
}

Result<void> MainWindow::set_size(double width, double height) {
  if (!(width >= 1) || !(height >= 1)) return error("invalid window size");
  gtk_window_resize(GTK_WINDOW(impl_->window), static_cast<int>(width), static_cast<int>(height));
  return success();
}

Result<void> MainWindow::set_position(double x, double y) {
  gtk_window_move(GTK_WINDOW(impl_->window), static_cast<int>(x), static_cast<int>(y));
  return success();
}

bool MainWindow::is_visible() const {
  return gtk_widget_get_visible(impl_->window);
}

Result<void> MainWindow::start_dragging() {
  GdkWindow* surface = gtk_widget_get_window(impl_->window);
  if (!surface || !gtk_widget_get_visible(impl_->window)) return error("window is not shown");
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return error("no pointer device");
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(impl_->window), 1, x, y, GDK_CURRENT_TIME);
  return success();
}

}  // namespace tovra::host::gtk
