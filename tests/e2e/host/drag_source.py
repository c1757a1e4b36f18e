#!/usr/bin/python3
"""A GTK window that other windows can be dragged to from: its label is a drag source offering
the files named on the command line as a text/uri-list (as file managers do), or with --image
the first file's bytes as image/png beside a web address of it (as browsers drag a picture).
Prints "ready" once shown at (x, y) = (40, 480); quits when its standard input ends.

Usage: drag_source.py [--image] FILE...
"""
import sys
from pathlib import Path

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

URIS, IMAGE = 0, 1


def main():
    image = "--image" in sys.argv[1:]
    files = [Path(name).resolve() for name in sys.argv[1:] if name != "--image"]
    window = Gtk.Window(title="tovra drag source")
    window.set_default_size(220, 120)
    window.move(40, 480)
    source = Gtk.EventBox()
    source.add(Gtk.Label(label="drag me"))
    window.add(source)

    targets = Gtk.TargetList.new([])
    if image:
        targets.add(Gdk.atom_intern("image/png", False), 0, IMAGE)
    targets.add_uri_targets(URIS)
    source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    source.drag_source_set_target_list(targets)

    def give(_widget, _context, data, info, _time):
        if info == IMAGE:
            data.set(Gdk.atom_intern("image/png", False), 8, files[0].read_bytes())
        elif image:
            data.set_uris([f"https://pictures.invalid/{files[0].name}"])
        else:
            data.set_uris([f.as_uri() for f in files])

    source.connect("drag-data-get", give)
    window.connect("destroy", Gtk.main_quit)

    def shown(*_):
        print("ready", flush=True)
        return False

    window.connect("map-event", shown)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_: Gtk.main_quit())
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
