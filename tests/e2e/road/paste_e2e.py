#!/usr/bin/env python3
"""Pasting images in the real window: a PNG and then a JPEG put on the X clipboard with xclip,
then a copied file list of an image file, each pasted with Ctrl+V into the composer, become
thumbnails and stored JPEG files; one more with three attached shows "Max 3 images".

Usage (inside scripts/with-desktop): paste_e2e.py TOVRA SUPPORT_DIR SHOTS_DIR
"""
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check, run, wait_for  # noqa: E402
from session import AppSession  # noqa: E402


def make_image(path, colour, size):
    subprocess.run(["convert", "-size", size, f"xc:{colour}", path], check=True)


def offer(target, path):
    """Puts the file's bytes on the CLIPBOARD selection as `target`; xclip keeps serving them."""
    subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-i", path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def stored_jpegs(app):
    files = glob.glob(os.path.join(app.images_dir(), "*.jpg"))
    return [f for f in files if open(f, "rb").read(3) == b"\xff\xd8\xff"]


def thumbnails(page):
    return page.count('[data-testid="ask-bar"] [aria-label="Preview image"]')


def loaded_thumbnails(page):
    value = page.script(
        "return [...document.querySelectorAll('[data-testid=\"ask-bar\"] [aria-label=\"Preview image\"] img')]"
        ".filter(i => i.complete && i.naturalWidth > 0).length;")
    return value if isinstance(value, int) else 0


def paste(app):
    run("xdotool", "windowactivate", "--sync", str(app.desktop.main_window()))
    app.page.click(".composer-textbox")
    run("xdotool", "key", "ctrl+v")


def scenario(app, check, scratch, shots):
    page = app.page
    make_image(f"{scratch}/red.png", "red", "64x48")
    make_image(f"{scratch}/blue.jpg", "blue", "80x60")
    make_image(f"{scratch}/green.png", "green", "40x40")
    make_image(f"{scratch}/grey.png", "grey", "30x30")

    steps = [("a PNG on the clipboard", lambda: offer("image/png", f"{scratch}/red.png")),
             ("a JPEG on the clipboard", lambda: offer("image/jpeg", f"{scratch}/blue.jpg"))]
    with open(f"{scratch}/list.txt", "w") as f:
        f.write(f"file://{scratch}/green.png\r\n")
    steps.append(("a copied file list of an image", lambda: offer("text/uri-list", f"{scratch}/list.txt")))
    for count, (what, put) in enumerate(steps, start=1):
        put()
        time.sleep(0.3)
        paste(app)
        check(wait_for(lambda: thumbnails(page) == count, 10), f"{what} pasted with Ctrl+V is attached")
        check(wait_for(lambda: loaded_thumbnails(page) == count, 10), "its thumbnail shows the image")
        check(wait_for(lambda: len(stored_jpegs(app)) == count, 10),
              f"and it is stored as a JPEG file ({len(stored_jpegs(app))} stored)")
    check(page.text(".composer-textbox") in ("", None) and
          page.script("return document.querySelector('.composer-textbox').value;") == "",
          "no file path was pasted as text")
    run("xdotool", "mousemove", "900", "700")
    time.sleep(0.5)
    run("import", "-window", "root", os.path.join(shots, "paste-three.png"))

    offer("image/png", f"{scratch}/grey.png")
    time.sleep(0.3)
    paste(app)
    check(wait_for(lambda: "Max 3 images" in (page.text('[data-testid="ask-bar"]') or ""), 5),
          'a fourth shows "Max 3 images"')
    check(thumbnails(page) == 3 and len(stored_jpegs(app)) == 3, "and attaches nothing")
    run("import", "-window", "root", os.path.join(shots, "paste-max.png"))


def main():
    exe, support, shots = sys.argv[1:4]
    os.makedirs(shots, exist_ok=True)
    check = Check()
    app = AppSession(exe, support, answers=[{"body": "data: [DONE]\n\n"}])
    try:
        if check(app.start(), "the application starts with its overlay shown"):
            scratch = os.path.join(app.root, "clipboard")
            os.makedirs(scratch)
            scenario(app, check, scratch, shots)
    finally:
        app.stop()
    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
