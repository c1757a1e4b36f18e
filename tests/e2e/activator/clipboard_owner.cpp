/*
 * Asks the X server over a short-lived connection of its own; 0 also means no display opened.
 */
#include "clipboard_owner.h"

#include <X11/Xlib.h>

namespace tovra::testing {

unsigned long clipboard_owner() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
  XCloseDisplay(display);
  return owner;
}

}  // namespace tovra::testing
