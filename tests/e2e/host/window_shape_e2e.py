#!/usr/bin/env python3
"""The overlay on a desktop without a compositing manager: the window is shaped to the shell's
rounded outline (what it draws and where it takes the pointer), so the desktop's colour shows at
the window's corners and at the shell's rounded corners, a click on the margin reaches the
desktop, and a tooltip under the bar shows in full; with a compositing manager (xcompmgr, started and stopped again while the overlay is up)
the window keeps no shape and the desktop shows through its transparent margin as before (the
margin takes the click).

Usage: window_shape_e2e.py <tovra executable> <directory for screenshots>   (in scripts/with-desktop)
"""
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check, run, wait_for  # noqa: E402
from shown_overlay import ShownOverlay  # noqa: E402

DESKTOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "desktop_colour.py")
GREEN = (46, 139, 87)
SHELL = '[data-testid="shell"]'
SCREENSHOT_BUTTON = '[aria-label="Take screenshot"]'


def pixel(shot, x, y):
    out = run("convert", shot, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
              f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:")
    return tuple(int(v) for v in out.split(",")) if out.count(",") == 2 else None


def near(colour, expected, tolerance=6):
    return colour is not None and all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def shaped(window):
    """True when the window has a bounding shape of its own (xwininfo's shape extents)."""
    out = run("xwininfo", "-shape", "-id", str(window))
    return "Window shape extents" in out


class Look:
    """A screenshot of the screen with the points of the overlay that the checks read."""

    def __init__(self, overlay, path):
        run("import", "-window", "root", path)
        x, y, width, height = overlay.geometry()
        left, top, shell_width, shell_height = overlay.page.box(SHELL)
        self.window_corner = pixel(path, x + 1, y + 1)
        self.shell_corner = pixel(path, x + round(left) + 1, y + round(top) + 1)
        self.shell_inside = pixel(path, x + round(left) + 40, y + round(top + shell_height / 2))
        self.margin = (x + 4, y + height // 2)

    def describe(self):
        return (f"window corner {self.window_corner}, shell corner {self.shell_corner}, "
                f"inside the shell {self.shell_inside}")


def scenario(overlay, check, shots, window, desktop):
    look = Look(overlay, os.path.join(shots, "shape-uncomposited.png"))
    check(near(look.window_corner, GREEN) and near(look.shell_corner, GREEN)
          and not near(look.shell_inside, GREEN),
          f"without a compositing manager the desktop shows at the window's and the shell's "
          f"corners, the shell in between: {look.describe()}")
    check(shaped(window), "the window is shaped")

    # A tooltip under the bar reaches below the shell: it shows in full.
    run("xdotool", "mousemove", *map(str, overlay.screen_point(SCREENSHOT_BUTTON)))
    tooltip = wait_for(lambda: overlay.page.box('[role="tooltip"]'), 10)
    time.sleep(0.6)
    if check(bool(tooltip), "the screenshot button's tooltip is shown"):
        shot = os.path.join(shots, "shape-tooltip.png")
        run("import", "-window", "root", shot)
        x, y, _, _ = overlay.geometry()
        left, top, width, height = overlay.page.box('[role="tooltip"]')
        shell = overlay.page.box(SHELL)
        check(top + height > shell[1] + shell[3] + 6, "the tooltip reaches below the shell")
        below = pixel(shot, x + round(left + width / 2), y + round(shell[1] + shell[3]) + 4)
        check(not near(below, GREEN), f"below the shell the tooltip shows, not the desktop: {below}")
    run("xdotool", "mousemove", "900", "500")
    wait_for(lambda: not overlay.page.box('[role="tooltip"]'), 10)

    compositor = subprocess.Popen(["xcompmgr"], stderr=subprocess.DEVNULL)
    try:
        check(wait_for(lambda: not shaped(window), 10),
              "with a compositing manager the window keeps no shape")
        time.sleep(0.5)
        look = Look(overlay, os.path.join(shots, "shape-composited.png"))
        check(near(look.window_corner, GREEN) and not near(look.shell_inside, GREEN),
              f"with a compositing manager the desktop shows through the transparent margin: "
              f"{look.describe()}")
        run("xdotool", "mousemove", *map(str, look.margin), "click", "1")
        check(not desktop.pressed(look.margin), "and a click on the margin is the overlay's")
    finally:
        compositor.terminate()
        compositor.wait()
    check(wait_for(lambda: shaped(window), 10),
          "once the compositing manager has gone the window is shaped again")
    time.sleep(0.5)
    look = Look(overlay, os.path.join(shots, "shape-uncomposited-again.png"))
    check(near(look.window_corner, GREEN) and near(look.shell_corner, GREEN),
          f"and the desktop shows at the corners again: {look.describe()}")
    run("xdotool", "mousemove", *map(str, look.margin), "click", "1")
    check(desktop.pressed(look.margin), "a click on the margin reaches the desktop")


class Desktop:
    """The desktop colour's window (desktop_colour.py) and the presses it reported."""

    def __init__(self):
        self.process = subprocess.Popen(["/usr/bin/python3", DESKTOP, "#%02x%02x%02x" % GREEN],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ready = self.process.stdout.readline().strip() == "ready"
        self.presses = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            if line.startswith("press "):
                self.presses.append(tuple(int(v) for v in line.split()[1:]))

    def pressed(self, point):
        return bool(wait_for(lambda: tuple(point) in self.presses, 2))

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def main():
    exe, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    check = Check()
    desktop = Desktop()
    try:
        if check(desktop.ready, "the desktop colour is shown"):
            with ShownOverlay(exe) as overlay:
                if check(overlay.ready(), "the overlay is shown and at rest"):
                    scenario(overlay, check, shots, overlay.window, desktop)
                elif overlay.stderr():
                    print(overlay.stderr())
    finally:
        desktop.close()
    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
