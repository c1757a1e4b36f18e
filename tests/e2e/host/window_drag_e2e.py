#!/usr/bin/env python3
"""Dragging the window "main" from the page: the window manager's move starts only while the
button that began it is held. Two plain clicks 350 px apart and a quick tap followed by a move of
the pointer leave the window where it was; a press, a move and a release move it by the move.

Usage: window_drag_e2e.py <tovra executable> <directory for screenshots>   (in scripts/with-desktop)
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check, run  # noqa: E402
from shown_overlay import ShownOverlay  # noqa: E402

LOGO = 'img[alt="Idrevan Plenx"]'  # a drag region: no control, no selectable text


def xdotool(*args):
    run("xdotool", *[str(a) for a in args])


def position(overlay):
    geometry = overlay.geometry()
    return geometry[:2] if geometry else None


def scenario(overlay, check, shots):
    start = position(overlay)
    x, y = overlay.screen_point(LOGO)

    xdotool("mousemove", x, y, "click", 1, "sleep", 0.3, "mousemove", x + 350, y, "click", 1)
    time.sleep(1)
    check(position(overlay) == start, f"two plain clicks 350 px apart move nothing "
          f"({start} -> {position(overlay)})")

    xdotool("mousemove", x, y, "click", 1, "sleep", 0.2, "mousemove", x + 200, y + 120)
    time.sleep(1)
    check(position(overlay) == start, f"a quick tap and a later move of the pointer move nothing "
          f"({start} -> {position(overlay)})")

    xdotool("mousemove", x, y, "mousedown", 1, "sleep", 0.3, "mousemove", x + 40, y + 30,
            "sleep", 0.1, "mousemove", x + 120, y + 80, "sleep", 0.3, "mouseup", 1)
    time.sleep(1)
    moved = position(overlay)
    check(moved is not None and abs(moved[0] - start[0] - 120) <= 2
          and abs(moved[1] - start[1] - 80) <= 2,
          f"a real drag moves the window by the drag (120, 80): {start} -> {moved}")
    run("import", "-window", "root", os.path.join(shots, "window-dragged.png"))


def main():
    exe, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    check = Check()
    with ShownOverlay(exe) as overlay:
        if check(overlay.ready(), "the overlay is shown and at rest"):
            scenario(overlay, check, shots)
        elif overlay.stderr():
            print("stderr of tovra:\n" + overlay.stderr())
    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
