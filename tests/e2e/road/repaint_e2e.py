#!/usr/bin/env python3
"""Repaints leave no trace in the real window under a compositing manager: what goes away from
the window's transparent margin or from over the translucent surface takes its pixels with it
(a probe element, a tooltip), and a transcript scrolled up and back down looks as it did.

Usage (inside scripts/with-desktop): repaint_e2e.py TOVRA SUPPORT_DIR SHOTS_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check, run, wait_for  # noqa: E402
from session import ENTER, AppSession, Screen, from_end, overlay_at_rest  # noqa: E402

LINES = 40


def long_answer():
    """Forty paragraphs, streamed in small pieces so that the transcript repaints many times."""
    paragraphs = [f"Paragraph {i}: the quick brown fox jumps over the lazy dog, twice over.\n\n"
                  for i in range(LINES)] + ["The end."]
    body = "".join("data: " + json.dumps({"choices": [{"delta": {"content": p}}]}) + "\n\n"
                   for p in paragraphs) + "data: [DONE]\n\n"
    return {"body": body, "pieces": [300], "delay_ms": 40}


def leaves_no_trace(check, screen, region, show, hide, what):
    """Grabs `region` before `show`, while shown and after `hide`; the last must match the first."""
    before = screen.settled(*region)
    show()
    shown = screen.settled(*region)
    check(screen.differing_pixels(before, shown) > 0, f"{what} is drawn")
    hide()
    after = screen.settled(*region)
    left = screen.differing_pixels(before, after)
    check(left == 0, f"{what} leaves no trace once gone ({left} pixels differ)")


def probe(page, x, y):
    """An opaque red bar at page position (x, y), and the means to take it away."""
    def show():
        page.script("const d = document.createElement('div'); d.id = 'repaint-probe';"
                    "d.style.cssText = `position:fixed;left:${arguments[0]}px;top:${arguments[1]}px;"
                    "width:40px;height:10px;background:#f00;z-index:100000;pointer-events:none`;"
                    "document.body.appendChild(d);", x, y)

    def hide():
        page.script("document.getElementById('repaint-probe').remove();")
    return show, hide


def scenario(app, check, screen, shots):
    page, desktop = app.page, app.desktop
    check(wait_for(lambda: overlay_at_rest(page, desktop), 10), "the overlay is at rest")
    wx, wy, _, _ = desktop.geometry()
    sx, sy, sw, sh = page.box('[data-testid="shell"]')

    # The transparent margin under the shell, and the translucent surface at the shell's top.
    show, hide = probe(page, sx + 20, sy + sh + 10)
    leaves_no_trace(check, screen, (wx + sx + 10, wy + sy + sh + 6, 60, 18), show, hide,
                    "a bar in the transparent margin")
    show, hide = probe(page, sx + sw / 2, sy + 2)
    leaves_no_trace(check, screen, (wx + sx + sw / 2 - 10, wy + sy + 1, 60, 10), show, hide,
                    "a bar over the translucent surface")

    # The screenshot button's tooltip hangs below the bar, in the margin.
    bx, by, bw, bh = page.box('[aria-label="Take screenshot"]')
    cx, cy = int(wx + bx + bw / 2), int(wy + by + bh / 2)
    leaves_no_trace(check, screen, (cx - 70, wy + by + bh + 4, 140, 30),
                    lambda: run("xdotool", "mousemove", str(cx), str(cy)),
                    lambda: run("xdotool", "mousemove", str(wx + 5), str(wy + 400)),
                    "the screenshot button's tooltip")
    run("import", "-window", "root", os.path.join(shots, "repaint-bar.png"))

    # A long answer streams, then the transcript is scrolled up and back down to its end.
    page.type(".composer-textbox", "Tell me a long story" + ENTER)
    check(wait_for(lambda: "The end." in (page.text('[data-testid="chat-list"]') or ""), 30),
          "the long answer streams to its end")
    check(wait_for(lambda: desktop.geometry()[3] == 648, 10), "the window has grown to its full height")
    check(wait_for(lambda: from_end(page) == 0, 10), "the transcript follows the answer to its end")
    lx, ly, lw, lh = page.box('[data-testid="chat-list"]')
    list_region = (wx + lx + 2, wy + ly + 2, lw - 4, lh - 4)
    at_end = screen.settled(*list_region)
    run("xdotool", "mousemove", str(int(wx + lx + lw / 2)), str(int(wy + ly + lh / 2)))
    for _ in range(6):
        run("xdotool", "click", "4")
        time.sleep(0.1)
    screen.settled(*list_region)
    scrolled = from_end(page)
    check(isinstance(scrolled, (int, float)) and scrolled > 100, f"the wheel scrolls up ({scrolled})")
    run("import", "-window", "root", os.path.join(shots, "repaint-scrolled-up.png"))
    for _ in range(30):
        run("xdotool", "click", "5")
        time.sleep(0.05)
    check(wait_for(lambda: from_end(page) == 0, 10), "the wheel scrolls back down to the end")
    back = screen.settled(*list_region)
    left = screen.differing_pixels(at_end, back)
    check(left == 0, f"scrolled back to its end, the transcript looks as before ({left} pixels differ)")
    run("import", "-window", "root", os.path.join(shots, "repaint-streamed.png"))
    if not gpu_render_node():
        # Compiling them again at each start stalls the first frames of each kind of layer.
        shaders = f"{app.root}/home/.cache/com.dunmereko.idrevan/shaders"
        check(any(files for _, _, files in os.walk(shaders)),
              "the software renderer keeps its compiled shaders in the application's cache")


def gpu_render_node():
    return os.path.isdir("/dev/dri") and any(n.startswith("renderD") for n in os.listdir("/dev/dri"))


def main():
    exe, support, shots = sys.argv[1:4]
    os.makedirs(shots, exist_ok=True)
    check = Check()
    compositor = shutil.which("xcompmgr")
    if not check(compositor is not None, "a compositing manager (xcompmgr) is installed"):
        return 1
    # The window's transparency and its repaints only show with a compositing manager.
    composite = subprocess.Popen([compositor], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = AppSession(exe, support, answers=[long_answer()])
    try:
        if check(app.start(), "the application starts with its overlay shown"):
            screen = Screen(os.path.join(shots, "repaint-grabs"))
            shutil.rmtree(screen.scratch, ignore_errors=True)
            os.makedirs(screen.scratch)
            scenario(app, check, screen, shots)
    finally:
        app.stop()
        composite.kill()
        composite.wait()
    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
