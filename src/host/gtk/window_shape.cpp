/*
 * Keeps the X window's bounding and input shapes in step with the last outline and the screen's
 * compositing. A new outline and the screen's signal both lead to apply(), which shapes or
 * unshapes the window. The result is kept in shaped_, so that a window without a shape costs no X
 * request.
 */
#include "host/gtk/window_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <utility>

namespace tovra::host::gtk {

WindowShape::WindowShape(GtkWidget* window)
    : window_(window), screen_(gtk_widget_get_screen(window)) {
  handler_ =
      g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
}

WindowShape::~WindowShape() {
  // The handler holds a raw pointer to this object, so it must be cut before the object goes.
  g_signal_handler_disconnect(screen_, handler_);
}

void WindowShape::on_composited_changed(GdkScreen*, gpointer self) {
  static_cast<WindowShape*>(self)->apply();
}

void WindowShape::set_outline(std::vector<PixelRect> outline) {
  // The flag lets an empty first outline through, although it equals the initial outline_.
  if (have_outline_ && outline == outline_) return;
  have_outline_ = true;
  outline_ = std::move(outline);
  apply();
}

void WindowShape::apply() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const Window xid = GDK_WINDOW_XID(gdk_window);
  if (!have_outline_ || gdk_screen_is_composited(screen_)) {
    if (!shaped_) return;
    // A mask of None with ShapeSet removes the shape and gives back the default, the whole window.
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    XShapeCombineMask(display, xid, ShapeInput, 0, 0, None, ShapeSet);
    shaped_ = false;
    return;
  }
  std::vector<XRectangle> rects;
  for (const PixelRect& rect : outline_)
    rects.push_back({static_cast<short>(rect.x), static_cast<short>(rect.y),
                     static_cast<unsigned short>(rect.width),
                     static_cast<unsigned short>(rect.height)});
  // Unsorted promises the X server nothing about the order of the rectangles.
  for (int kind : {ShapeBounding, ShapeInput})
    XShapeCombineRectangles(display, xid, kind, 0, 0, rects.data(), static_cast<int>(rects.size()),
                            ShapeSet, Unsorted);
  shaped_ = true;
}

}  // namespace tovra::host::gtk
