/*
 * Builds a GTK toplevel around one WebKit view and carries out the window operations the host asks
 * for. create works in a fixed order: web context and URI schemes, then the view that uses them,
 * the bridge, the toplevel, and last the helpers that watch them. Impl holds all the state, and
 * GTK signal handlers get its address as user data. Messages for the page go through an outbox,
 * which runs them as scripts in the view. The last button press is remembered so that the page can
 * start a window move.
 */
#include "host/gtk/main_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <utility>

#include "host/gtk/bridge.h"
#include "host/gtk/drop_target.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/navigation.h"
#include "host/gtk/png_pixbuf.h"
#include "host/gtk/ui_queue.h"
#include "host/gtk/uri_schemes.h"
#include "host/gtk/web_context.h"
#include "host/gtk/window_shape.h"
#include "host/page_outbox.h"

namespace tovra::host::gtk {

// Members are destroyed after the window (and its view): the web context first, then the bridge
// and the schemes whose handlers it called.
struct MainWindow::Impl {
  GtkHost& host;
  UriSchemes schemes;
  Bridge bridge;
  GObjectPtr<WebKitWebContext> web_context;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list; destroyed in ~Impl
  // Belongs to the window once make_window has added it as a child, so it is not destroyed
  // separately.
  WebKitWebView* view = nullptr;
  std::function<void()> close_requested;
  PageOutbox outbox;
  // The last button press on the page whose button has not been released since.
  struct Press {
    guint button;
    gdouble x_root, y_root;
    guint32 time;
  };
  std::optional<Press> held_press;
  std::unique_ptr<DropTarget> drop;    // goes before the window it watches
  std::unique_ptr<WindowShape> shape;  // transparent windows only; goes before the window

  // The outbox callback captures this, so an Impl must stay at one address; create keeps it on the
  // heap.
  Impl(GtkHost& owner, const ApplicationContext& app, const std::filesystem::path& data_dir)
      : host(owner),
        schemes(*app.assets, data_dir),
        bridge(owner),
        outbox([this](const std::string& script,
                      std::function<void()> done) { evaluate(script, std::move(done)); },
               run_once_later) {}

  void evaluate(const std::string& script, std::function<void()> done);
  ~Impl() {
    // Reset by hand because members are otherwise destroyed after this body, and ~DropTarget still
    // has to disconnect from a view that goes with the window.
    drop.reset();
    shape.reset();
    if (window) gtk_widget_destroy(window);
  }
};

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Commit is the point where the new document replaces the old one. Earlier load events still
  // belong to the old page, and by the finished event the new page may already be running scripts.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* impl = static_cast<MainWindow::Impl*>(self);
  // Reset first, so that whatever the host pushes in response to page_changed comes after the
  // reset and is kept.
  impl->outbox.reset();
  impl->host.page_changed();
}

using Done = std::function<void()>;

// Takes back the callback that evaluate released. The result and the error are fetched only to be
// freed: done runs even when the script failed, so the outbox hears the end of each evaluation.
void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GError* failure = nullptr;
  auto value =
      adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &failure));
  GErrorPtr owned_failure(failure);
  (*done)();
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // The page is gone with its process; bring it back rather than leave an empty window.
  webkit_web_view_reload(view);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* impl = static_cast<MainWindow::Impl*>(self);
  if (impl->close_requested) impl->close_requested();
  // TRUE stops GTK's default handling, which would destroy the window; what a close does is left
  // to the handler.
  return TRUE;
}

gboolean on_draw_clear(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  // SOURCE replaces the pixels, alpha included. The default operator would blend full transparency
  // over them and change nothing. Returning FALSE lets the view be drawn on top.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  return FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* impl = static_cast<MainWindow::Impl*>(self);
  // A double click also sends a GDK_2BUTTON_PRESS event, which is left out here. Position and time
  // are kept because the window move must be started with those of the press.
  if (event->type == GDK_BUTTON_PRESS)
    impl->held_press =
        MainWindow::Impl::Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;  // the page still gets it
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* impl = static_cast<MainWindow::Impl*>(self);
  // The release of a different button leaves the remembered press in place.
  if (impl->held_press && impl->held_press->button == event->button) impl->held_press.reset();
  return FALSE;
}

// Whether the pointer's `button` is down now, as the X server has it: its release may still be
// on its way to us when the page asks.
bool button_down_now(GdkWindow* surface, guint button) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // GDK has state bits for buttons 1 to 5 only. Button 3 shifts the first mask by 2, which gives
  // GDK_BUTTON3_MASK.
  if (!pointer || button < 1 || button > 5) return false;
  GdkModifierType mask{};
  gdk_device_get_state(pointer, surface, nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

WebKitWebView* make_web_view(MainWindow::Impl& impl) {
  auto settings = adopt(
      webkit_settings_new_with_settings("enable-javascript", TRUE, "enable-developer-extras", FALSE,
                                        "javascript-can-open-windows-automatically", FALSE,
                                        "enable-write-console-messages-to-stdout", FALSE, nullptr));
  // The web context, the content manager and the automation flag can be set only at construction,
  // hence g_object_new with properties and no setters afterwards.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web_context.get(),
                   "user-content-manager", impl.bridge.content_manager(), "settings",
                   settings.get(), "is-controlled-by-automation", automation_requested(), nullptr));
  if (automation_requested()) drive_by_automation(impl.web_context.get(), view);
  // A fully transparent background lets the window show through wherever the page paints nothing.
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  keep_on_app_pages(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &impl);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  // Connected handlers run before the view's own, so a press is already recorded when the page
  // hears of it and asks for a drag.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &impl);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), &impl);
  return view;
}

// The undecorated, hidden toplevel from the configuration, holding `view`.
GtkWidget* make_window(MainWindow::Impl& impl, const ApplicationContext& context) {
  const WindowSettings& settings = context.configuration.main_window;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, settings.title.c_str());
  // The icon window managers and task bars show; a window without it still works.
  if (auto icon = decode_png_pixbuf(context.default_window_icon_png))
    gtk_window_set_icon(window, icon->get());
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_default_size(window, static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  if (settings.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    // The visual has to be chosen before the window is realized, which create does later. Without
    // an RGBA visual the window keeps its default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(widget, visual);
    // Keeps GTK from painting the theme's background, which would cover the transparency.
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(widget, "draw", G_CALLBACK(on_draw_clear), nullptr);
  }
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &impl);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(impl.view));
  return widget;
}

}  // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(GtkHost& host,
                                                       const ApplicationContext& context,
                                                       const std::filesystem::path& data_dir,
                                                       const std::filesystem::path& cache_dir) {
  auto impl = std::make_unique<Impl>(host, context, data_dir);
  impl->web_context = make_web_context(data_dir, cache_dir);
  // Registered before the view exists, so that its first load already finds the handlers.
  impl->schemes.register_on(impl->web_context.get());
  impl->view = make_web_view(*impl);
  impl->bridge.attach(impl->view);
  impl->window = make_window(*impl, context);
  impl->drop = std::make_unique<DropTarget>(GTK_WIDGET(impl->view));
  if (context.configuration.main_window.transparent)
    impl->shape = std::make_unique<WindowShape>(impl->window);
  gtk_widget_show(GTK_WIDGET(impl->view));  // the window itself stays hidden
  gtk_widget_realize(impl->window);         // it exists for the window system, unmapped
  // Moving the pointer does not move the Impl, so the address given to the signal handlers stays
  // valid.
  return std::unique_ptr<MainWindow>(new MainWindow(std::move(impl)));
}

MainWindow::MainWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MainWindow::~MainWindow() = default;

void MainWindow::load(const std::string& page) {
  const std::string uri = std::string(app_page_prefix) + page;
  webkit_web_view_load_uri(impl_->view, uri.c_str());
}

void MainWindow::Impl::evaluate(const std::string& script, std::function<void()> done) {
  // The callback goes to the heap because the evaluation ends after this method returns;
  // on_evaluated takes ownership again.
  auto owned = std::make_unique<Done>(std::move(done));
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, on_evaluated, owned.release());
}

void MainWindow::deliver(int64_t callback, const Json& message) {
  impl_->outbox.push(callback, message);
}

void MainWindow::flush_deliveries() {
  impl_->outbox.flush();
}

ClipboardImageSource& MainWindow::drop_source() {
  return *impl_->drop;
}

void MainWindow::set_outline(std::vector<PixelRect> outline) {
  // Only transparent windows have a shape; for others the outline is ignored.
  if (impl_->shape) impl_->shape->set_outline(std::move(outline));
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
  // Window managers may refuse focus to a request without a recent timestamp, so on X11 the
  // server's current time is used. Elsewhere GDK_CURRENT_TIME stays.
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
  // The negated comparisons also refuse NaN, which a plain "width < 1" would let through. A width
  // of 0.5 is refused, and 1.9 passes and is cut to 1.
  if (!(width >= 1) || !(height >= 1)) return error("invalid window size");
  gtk_window_resize(GTK_WINDOW(impl_->window), static_cast<int>(width), static_cast<int>(height));
  return success();
}

Result<void> MainWindow::set_position(double x, double y) {
  // The casts cut toward zero, so -10.7 becomes -10.
  gtk_window_move(GTK_WINDOW(impl_->window), static_cast<int>(x), static_cast<int>(y));
  return success();
}

bool MainWindow::is_visible() const {
  // This is GTK's show and hide flag, so a minimized window still counts as visible.
  return gtk_widget_get_visible(impl_->window);
}

Result<void> MainWindow::start_dragging() {
  GdkWindow* surface = gtk_widget_get_window(impl_->window);
  if (!surface || !gtk_widget_get_visible(impl_->window)) return error("window is not shown");
  const auto& press = impl_->held_press;
  // The remembered press alone is not enough, since its release may not have been handled yet. A
  // move begun after the release would leave the window following a pointer with no button down.
  if (!press || !button_down_now(surface, press->button)) return error("no button is held");
  // Starts from where the button went down, not from where the pointer is now, so the window keeps
  // its place under the pointer.
  gtk_window_begin_move_drag(GTK_WINDOW(impl_->window), static_cast<gint>(press->button),
                             static_cast<gint>(press->x_root), static_cast<gint>(press->y_root),
                             press->time);
  return success();
}

}  // namespace tovra::host::gtk
