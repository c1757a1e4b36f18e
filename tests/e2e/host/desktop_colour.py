#!/usr/bin/python3
"""The desktop's colour: a window of the desktop type (as a file manager's desktop is) that
covers the screen in one colour, below every other window. Prints "ready" once shown and
"press X Y" for each button press it gets (at the screen's X, Y); quits when its standard input
ends.

Usage: desktop_colour.py '#RRGGBB'
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    window = Gtk.Window(title="tovra desktop colour")
    window.set_type_hint(Gdk.WindowTypeHint.DESKTOP)
    window.set_decorated(False)
    screen = window.get_screen()
    window.move(0, 0)
    window.set_default_size(Gdk.Screen.width(), Gdk.Screen.height())
    style = Gtk.CssProvider()
    style.load_from_data(f"window {{ background: {sys.argv[1]}; }}".encode())
    Gtk.StyleContext.add_provider_for_screen(screen, style,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
    window.connect("button-press-event",
                   lambda _, event: print(f"press {int(event.x_root)} {int(event.y_root)}",
                                          flush=True))
    window.connect("map-event", lambda *_: GLib.timeout_add(200, announce))

    def announce():
        print("ready", flush=True)
        return False

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP,
                      lambda *_: (Gtk.main_quit(), False)[1])
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
