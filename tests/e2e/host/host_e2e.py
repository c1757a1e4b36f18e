#!/usr/bin/env python3
"""The executable on a desktop: window "main" hidden until the page's handshake, with its icon,
close requests refused, the tray icon's menu and toggle, and "Quit" ending with status 0.

Usage: host_e2e.py <tovra executable> <directory for screenshots>   (inside scripts/with-desktop)
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check, main_window, run, viewable, wait_for, windows_of  # noqa: E402
from desktop import window_info as info  # noqa: E402


def main():
    exe, shots = sys.argv[1], sys.argv[2]
    check = Check()
    with tempfile.TemporaryDirectory(prefix="tovra-e2e-") as root:
        env = dict(os.environ)
        for name in ("HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "cwd"):
            os.makedirs(os.path.join(root, name))
        env.update(HOME=f"{root}/HOME", XDG_DATA_HOME=f"{root}/XDG_DATA_HOME",
                   XDG_CACHE_HOME=f"{root}/XDG_CACHE_HOME",
                   XDG_CONFIG_HOME=f"{root}/XDG_CONFIG_HOME")
        for name in [n for n in env if n.startswith("TOVRA_")]:
            del env[name]
        app = subprocess.Popen([exe], cwd=f"{root}/cwd", env=env, stderr=subprocess.PIPE)
        try:
            scenario(app, check, shots)
        finally:
            if app.poll() is None:
                app.kill()
            app.wait()
            stderr = app.stderr.read().decode(errors="replace")
            if stderr.strip():
                print("stderr of tovra:\n" + stderr)
    return check.exit_status()


def scenario(app, check, shots):
    # Hidden while the page loads, shown by the page's first bridge call.
    seen_hidden = False
    window = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and app.poll() is None:
        window = window or main_window(app.pid)
        state = info(window) if window else None
        if state and not state[0]:
            seen_hidden = True
        if state and state[0]:
            break
        time.sleep(0.02)
    check(window is not None, 'the window "main" exists')
    check(seen_hidden, "it exists hidden before the page's handshake")
    check(window is not None and viewable(window), "the page reached the bridge and showed it")
    if window is None:
        return
    time.sleep(1)
    run("import", "-window", "root", os.path.join(shots, "host-shown.png"))
    icon_property = run("xprop", "-id", str(window), "_NET_WM_ICON")
    check(icon_property.startswith("_NET_WM_ICON(CARDINAL)") and "16 x 16" in icon_property,
          'the window "main" carries the application icon (_NET_WM_ICON, 16 x 16)')

    # A close request from the window manager is refused and becomes a hide request.
    run("wmctrl", "-i", "-c", hex(window))
    time.sleep(1.5)
    check(app.poll() is None, "a close request leaves the process running")
    check(info(window) is not None, "and the window still exists")
    check(wait_for(lambda: not viewable(window), 5), "the page hid it after the hide request")

    icon = next((w for w in windows_of(app.pid)
                 if w != window and viewable(w) and info(w)[3] <= 64), None)
    check(icon is not None, "the tray icon is embedded")
    if icon is None:
        return
    _, x, y, width, height = info(icon)
    cx, cy = x + width // 2, y + height // 2

    def menu_open():
        return any(viewable(w) for w in windows_of(app.pid) if w not in (window, icon))

    # Right button: the press opens the menu, the release over the icon toggles the overlay.
    run("xdotool", "mousemove", str(cx), str(cy), "click", "3")
    check(wait_for(menu_open, 5), "a right click opens the menu")
    check(wait_for(lambda: viewable(window), 5), "and toggles the hidden overlay to shown")
    run("import", "-window", "root", os.path.join(shots, "host-tray-menu.png"))
    run("xdotool", "key", "Escape")
    wait_for(lambda: not menu_open(), 3)

    # Left button: the menu only.
    shown_before = viewable(window)
    run("xdotool", "mousemove", str(cx), str(cy), "click", "1")
    check(wait_for(menu_open, 5), "a left click opens the menu")
    time.sleep(0.8)
    check(viewable(window) == shown_before, "and leaves the overlay as it was")

    run("xdotool", "key", "Escape")
    wait_for(lambda: not menu_open(), 3)

    # Alt+F4, which the window manager turns into a close request: refused as well.
    check(viewable(window), "the overlay is shown before Alt+F4")
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "key", "alt+F4")
    time.sleep(1.5)
    check(app.poll() is None and info(window) is not None,
          "Alt+F4 leaves the process and the window")
    check(wait_for(lambda: not viewable(window), 5), "and the page hid the overlay")

    # "Quit", the menu's second item.
    run("xdotool", "mousemove", str(cx), str(cy), "click", "1")
    wait_for(menu_open, 5)
    run("xdotool", "key", "Down", "Down", "Return")
    try:
        status = app.wait(timeout=10)
    except subprocess.TimeoutExpired:
        status = None
    check(status == 0, f"Quit ends the process with status 0 (got {status})")


if __name__ == "__main__":
    sys.exit(main())
