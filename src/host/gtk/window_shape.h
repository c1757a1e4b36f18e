// WindowShape: on a screen that is not composited (an X11 desktop without a compositing manager)
// a transparent window's clear pixels show black. There the window is shaped, bounding and input
// alike, to the outline of what it shows (window_outline.h), so that the desktop shows, and takes
// the pointer, around the shell; on a composited screen the window keeps no shape. It follows the
// screen's "composited-changed" and each new outline. Before the first outline the window keeps
// no shape. The shapes are set on the X window itself, not through GDK: a toplevel that GDK knows
// to be shaped gets the web view's frames drawn with rows missing (black) near the shape's top.
// Nothing is done on another window system. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "host/window_outline.h"

namespace tovra::host::gtk {

class WindowShape {
 public:
  // `window`, a toplevel, outlives this.
  explicit WindowShape(GtkWidget* window);
  ~WindowShape();
  WindowShape(const WindowShape&) = delete;
  WindowShape& operator=(const WindowShape&) = delete;

  void set_outline(std::vector<PixelRect> outline);

 private:
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  void apply();

  GtkWidget* window_;
  GdkScreen* screen_;
  gulong handler_ = 0;
  bool have_outline_ = false;
  bool shaped_ = false;  // the X window has the shapes set here
  std::vector<PixelRect> outline_;
};

}  // namespace tovra::host::gtk
