#!/usr/bin/env python3
"""Dropping images from another application in the real window: a GTK drag source of our own
(drag_source.py) is dragged onto the overlay with xdotool, as a file manager's file list and as a
browser's picture. The drop ring lights while the drag is over the overlay; the dropped images
become thumbnails and stored JPEG files, within the composer's limits (images only, room for 3).

Usage: drop_e2e.py <tovra executable> <directory for screenshots>   (inside scripts/with-desktop)
"""
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check, run, wait_for  # noqa: E402
from shown_overlay import ShownOverlay  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag_source.py")
THUMBNAILS = '[data-testid="ask-bar"] [aria-label="Preview image"]'


class DragSource:
    """The drag source window offering `files` (or, with image=True, the first one's picture)."""

    def __init__(self, files, image=False):
        args = ["/usr/bin/python3", SOURCE] + (["--image"] if image else []) + files
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.ready = self.process.stdout.readline().strip() == "ready"

    def centre(self):
        window = run("xdotool", "search", "--sync", "--name", "^tovra drag source$").split()[0]
        geometry = dict(line.strip().split(": ", 1)
                        for line in run("xdotool", "getwindowgeometry", window).splitlines()[1:])
        x, y = (int(v) for v in geometry["Position"].split(" ")[0].split(","))
        width, height = (int(v) for v in geometry["Geometry"].split("x"))
        return x + width // 2, y + height // 2

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def ring_lit(overlay):
    return "is-drag-" in (overlay.page.script(
        "return document.querySelector('[data-testid=\"ask-bar\"]').className;") or "")


def drag(overlay, source, shots=None):
    """Drags from the source onto the ask bar; True when the ring was lit before the drop."""
    sx, sy = source.centre()
    tx, ty = overlay.screen_point('[data-testid="ask-bar"]')
    for _attempt in range(3):  # a loaded desktop can miss the start of a drag; a user tries again
        steps = ["mousemove", sx, sy, "sleep", 0.3, "mousedown", 1]
        for i in range(1, 13):
            steps += ["sleep", 0.05, "mousemove", sx + (tx - sx) * i // 12, sy + (ty - sy) * i // 12]
        run("xdotool", *[str(s) for s in steps + ["sleep", 0.3, "mousemove", tx + 4, ty]])
        lit = wait_for(lambda: ring_lit(overlay), 3)
        if lit and shots:
            run("import", "-window", "root", os.path.join(shots, "drop-ring.png"))
        run("xdotool", "mouseup", "1")
        if lit:
            return True
        time.sleep(1)
    return False


def stored_jpegs(overlay):
    images = os.path.join(overlay.scratch, "app", "data", "com.dunmereko.idrevan", "images")
    return [f for f in glob.glob(os.path.join(images, "*.jpg"))
            if open(f, "rb").read(3) == b"\xff\xd8\xff"]


def scenario(overlay, check, scratch, shots):
    def image(name, colour, size):
        path = os.path.join(scratch, name)
        subprocess.run(["convert", "-size", size, f"xc:{colour}", path], check=True)
        return path

    red, blue = image("red.png", "red", "64x48"), image("blue.png", "blue", "80x60")
    green, grey = image("green.png", "green", "40x40"), image("grey.jpg", "grey", "30x30")
    notes = os.path.join(scratch, "notes.txt")
    with open(notes, "w") as f:
        f.write("not an image\n")
    thumbnails = lambda: overlay.page.count(THUMBNAILS)  # noqa: E731

    steps = [("a file manager's PNG file", [red], False, 1, shots),
             ("a browser's picture (image data beside a web address)", [blue], True, 2, None),
             ("a file list of a text file and two images, with room for one", [notes, green, grey],
              False, 3, None)]
    for what, files, as_image, count, ring_shots in steps:
        source = DragSource(files, image=as_image)
        check(source.ready, f"the drag source is shown ({what})")
        check(drag(overlay, source, ring_shots), f"{what}: the drop ring lights during the drag")
        check(wait_for(lambda: thumbnails() == count, 10),
              f"{what}: dropped, {count} attached (found {thumbnails()})")
        source.close()
    check(wait_for(lambda: len(stored_jpegs(overlay)) == 3, 10),
          f"each attached image is stored as a JPEG file ({len(stored_jpegs(overlay))} stored)")
    run("xdotool", "mousemove", "900", "700")
    time.sleep(0.5)
    run("import", "-window", "root", os.path.join(shots, "dropped-three.png"))


def main():
    exe, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    check = Check()
    with ShownOverlay(exe) as overlay:
        if check(overlay.ready(), "the overlay is shown and at rest"):
            scenario(overlay, check, overlay.scratch, shots)
        if check.failures and overlay.stderr():
            print("stderr of tovra:\n" + overlay.stderr())
    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
