// GtkStatusIcon is deprecated in GTK 3 but is the only tray API that reports presses and
// releases per button; it is confined to this file.
#include "host/gtk/tray.h"

#include <gtk/gtk.h>

#include <optional>
#include <utility>
#include <vector>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/png_pixbuf.h"

// Builds a tray icon and its popup menu on GTK signals and turns raw button events into the spec's
// callbacks. A press goes out through the icon handler and may open the menu; its release can
// arrive from the icon or from the menu, and both paths meet in one function that reports it once.
// Handlers get raw pointers to the heap-allocated Impl structs, which stay put when their owners
// move. The menu is made first and handed to the tray, which keeps it until its own end.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tovra::host::gtk {

struct TrayImage::Impl {
  GObjectPtr<GdkPixbuf> pixbuf;
};

Result<std::unique_ptr<TrayImage>> TrayImage::decode(std::string_view png) {
  auto pixbuf = decode_png_pixbuf(png);
  if (!pixbuf) return std::move(pixbuf).take_error();
  auto impl = std::make_unique<Impl>();
  impl->pixbuf = std::move(*pixbuf);
  return std::unique_ptr<TrayImage>(new TrayImage(std::move(impl)));
}

TrayImage::TrayImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrayImage::~TrayImage() = default;

struct TrayMenu::Impl {
  TrayMenuSpec spec;
  GtkWidget* menu = nullptr;       // owned through menu_ref
  GObjectPtr<GtkWidget> menu_ref;  // a sunk reference
  // Each id is its own heap string because the signal handlers hold its address, which must not
  // change when the vector grows.
  std::vector<std::unique_ptr<std::string>> item_ids;
};

struct Tray::Impl {
  TraySpec spec;
  std::unique_ptr<TrayMenu> menu_owner;
  GtkWidget* menu = nullptr;  // the menu owner's widget
  // Declared after menu_owner so that it is destroyed before it: members go in reverse order.
  GObjectPtr<GtkStatusIcon> icon;
  std::optional<guint> pending_release;  // button whose release the icon has not reported

  void report(TrayIconEvent event) {
    if (spec.on_icon) spec.on_icon(event);
  }

  // X11 numbers the buttons 1 left, 2 middle, 3 right; any number other than 2 and 3 is reported
  // as left.
  static TrayIconEvent::Button button_of(guint button) {
    switch (button) {
      case 3:
        return TrayIconEvent::Button::right;
      case 2:
        return TrayIconEvent::Button::middle;
      default:
        return TrayIconEvent::Button::left;
    }
  }

  void pressed(GdkEventButton* event) {
    TrayIconEvent::Kind kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::double_click
                                                                : TrayIconEvent::Kind::click;
    // GDK sends the double and triple press events in addition to the plain press, so a triple one
    // is ignored: its plain press has already been reported.
    if (event->type == GDK_3BUTTON_PRESS) return;
    // Set before the menu can pop up, since from then on the release may reach the menu instead of
    // the icon.
    pending_release = event->button;
    report({kind, button_of(event->button), TrayIconEvent::State::down});
    bool pops_menu = event->button == 3 || (event->button == 1 && spec.menu_on_left_click);
    // Only the plain press opens the menu. On a double click the extra GDK_2BUTTON_PRESS is
    // reported but does not pop it up again.
    if (pops_menu && event->type == GDK_BUTTON_PRESS)
      gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon.get(),
                     event->button, event->time);
  }

  void released(guint button) {
    // Accepts only the button last pressed on the icon, and only once. After a right press
    // pending_release is 3: a release of button 1 is ignored, the first release of 3 is reported
    // and clears the value, and a second one finds it empty and stops here.
    if (pending_release != button) return;
    pending_release.reset();
    report({TrayIconEvent::Kind::click, button_of(button), TrayIconEvent::State::up});
  }

  bool over_icon(double root_x, double root_y) {
    GdkRectangle area{};
    // Without a known geometry the release counts as outside the icon and is not forwarded.
    if (!gtk_status_icon_get_geometry(icon.get(), nullptr, &area, nullptr)) return false;
    // The right and bottom edges are exclusive: an icon at x 100 with width 22 takes root_x from
    // 100 up to, but not including, 122.
    return root_x >= area.x && root_x < area.x + area.width && root_y >= area.y &&
           root_y < area.y + area.height;
  }
};

namespace {

gboolean on_icon_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  static_cast<Tray::Impl*>(self)->pressed(event);
  return TRUE;
}

gboolean on_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  static_cast<Tray::Impl*>(self)->released(event->button);
  return TRUE;
}

gboolean on_menu_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<Tray::Impl*>(self);
  if (tray->over_icon(event->x_root, event->y_root)) tray->released(event->button);
  return FALSE;  // the menu handles the release as usual
}

void on_item_activate(GtkMenuItem* entry, gpointer id) {
  // The menu's Impl travels as object data on the entry because the signal's single user pointer
  // already carries the item id.
  auto* menu = static_cast<TrayMenu::Impl*>(g_object_get_data(G_OBJECT(entry), "tovra-tray"));
  if (menu && menu->spec.on_menu) menu->spec.on_menu(*static_cast<std::string*>(id));
}

}  // namespace

Result<std::unique_ptr<TrayMenu>> TrayMenu::create(TrayMenuSpec spec) {
  auto impl = std::make_unique<Impl>();
  Impl* self = impl.get();
  impl->spec = std::move(spec);
  impl->menu = gtk_menu_new();
  if (!impl->menu) return error("failed to create the tray menu");
  // A new widget starts with a floating reference; sinking it makes this pointer a real owner.
  impl->menu_ref.reset(GTK_WIDGET(g_object_ref_sink(impl->menu)));
  for (const TrayMenuItem& item : impl->spec.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    if (!entry) return error("failed to create the tray menu item " + item.id);
    auto id = std::make_unique<std::string>(item.id);
    g_object_set_data(G_OBJECT(entry), "tovra-tray", self);
    g_signal_connect(entry, "activate", G_CALLBACK(on_item_activate), id.get());
    impl->item_ids.push_back(std::move(id));
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), entry);
    gtk_widget_show(entry);
  }
  return std::unique_ptr<TrayMenu>(new TrayMenu(std::move(impl)));
}

TrayMenu::TrayMenu(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TrayMenu::~TrayMenu() {
  // Runs while impl_ is still whole, so the entries and their handlers go before the spec and the
  // id strings they point to.
  if (impl_ && impl_->menu) gtk_widget_destroy(impl_->menu);
}

Result<std::unique_ptr<Tray>> Tray::create(std::unique_ptr<TrayMenu> menu, const TrayImage& image,
                                           TraySpec spec) {
  if (!menu) return error("no tray menu made");
  auto impl = std::make_unique<Impl>();
  Impl* self = impl.get();
  impl->spec = std::move(spec);
  // Read before the move on the next line, which leaves `menu` empty; the widget itself does not
  // change.
  impl->menu = menu->impl().menu;
  impl->menu_owner = std::move(menu);
  g_signal_connect(impl->menu, "button-release-event", G_CALLBACK(on_menu_release), self);

  impl->icon = adopt(gtk_status_icon_new_from_pixbuf(image.impl().pixbuf.get()));
  if (!impl->icon) return error("failed to create the tray icon");
  gtk_status_icon_set_tooltip_text(impl->icon.get(), impl->spec.tooltip.c_str());
  g_signal_connect(impl->icon.get(), "button-press-event", G_CALLBACK(on_icon_press), self);
  g_signal_connect(impl->icon.get(), "button-release-event", G_CALLBACK(on_icon_release), self);
  gtk_status_icon_set_visible(impl->icon.get(), TRUE);
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tray::~Tray() = default;  // the icon goes first, then the menu with its owner

}  // namespace tovra::host::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
