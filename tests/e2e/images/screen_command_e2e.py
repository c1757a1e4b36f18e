#!/usr/bin/env python3
"""The real executable on a 2560 x 1440 desktop: "/screen" in the composer takes the overlay off
the screen for the capture and brings it back with the focus; the stored JPEG, which the page
sends to a chat service on loopback, is at most 1920 pixels a side (here 1920 x 1080).

Usage: screen_command_e2e.py <tovra executable>   (inside scripts/with-desktop)
"""
import base64
import http.server
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import main_window, run, viewable, wait_for  # noqa: E402


def jpeg_size(data):
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    at = 2
    while at + 4 <= len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker == 0xC0:
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise AssertionError("no baseline frame header")


class ChatService(http.server.ThreadingHTTPServer):
    """Keeps every request body; answers each with a one-token event stream."""

    def __init__(self):
        self.bodies = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(handler):
                length = int(handler.headers.get("Content-Length", 0))
                self.bodies.append(handler.rfile.read(length))
                handler.send_response(200)
                handler.send_header("Content-Type", "text/event-stream")
                handler.send_header("Connection", "close")
                handler.end_headers()
                handler.wfile.write(b'data: {"choices":[{"delta":{"content":"ok"}}]}\n\n'
                                    b"data: [DONE]\n\n")

            def log_message(handler, *_):
                pass

        super().__init__(("127.0.0.1", 0), Handler)


class MapWatcher(threading.Thread):
    """Records every change of the window's map state until stopped."""

    def __init__(self, window):
        super().__init__(daemon=True)
        self.window, self.states, self.stop = window, [], threading.Event()

    def run(self):
        while not self.stop.is_set():
            state = viewable(self.window)
            if not self.states or self.states[-1] != state:
                self.states.append(state)
            time.sleep(0.005)


def main():
    exe = sys.argv[1]
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED: " + what)

    service = ChatService()
    threading.Thread(target=service.serve_forever, daemon=True).start()
    with tempfile.TemporaryDirectory(prefix="tovra-images-e2e-") as root:
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("TOVRA_") and not k.lower().endswith("_proxy")}
        for name in ("home", "data", "config", "cache", "work", "runtime"):
            os.makedirs(os.path.join(root, name), mode=0o700)
        env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data",
                   XDG_CONFIG_HOME=f"{root}/config", XDG_CACHE_HOME=f"{root}/cache",
                   XDG_RUNTIME_DIR=f"{root}/runtime", TOVRA_API_KEY="sk-or-v1-e2e-test-key",
                   TOVRA_API_BASE_URL=f"http://127.0.0.1:{service.server_address[1]}/v1")
        stderr = open(f"{root}/stderr", "w+")
        app = subprocess.Popen([exe], cwd=f"{root}/work", env=env, stderr=stderr)
        try:
            window = wait_for(lambda: main_window(app.pid), 60)
            check(window is not None, "the window main exists")
            if window is None:
                return 1
            check(wait_for(lambda: viewable(window), 60), "the overlay shows at start-up")
            time.sleep(1.0)  # let the page settle and focus its text box
            watcher = MapWatcher(window)
            watcher.start()
            run("xdotool", "type", "--delay", "20", "/screen describe it")
            run("xdotool", "key", "Return")
            check(wait_for(lambda: service.bodies, 30), "the page sent the request with the capture")
            watcher.stop.set()
            watcher.join()
            check(watcher.states[:1] == [True] and False in watcher.states,
                  f"the overlay left the screen during the capture (states {watcher.states})")
            check(wait_for(lambda: viewable(window), 10), "the overlay is back after the capture")
            focused = run("xdotool", "getwindowfocus").strip()
            active = run("xdotool", "getactivewindow").strip()
            check(str(window) in (focused, active), f"the overlay has the focus ({focused}, {active})")

            if service.bodies:
                body = service.bodies[0].decode()
                urls = re.findall(r"data:image/jpeg;base64,([A-Za-z0-9+/=]+)", body)
                check(len(urls) == 1, "one image in the request")
                if urls:
                    size = jpeg_size(base64.b64decode(urls[0]))
                    check(size == (1920, 1080), f"the stored JPEG is 1920 x 1080, not {size}")
            images = os.path.join(root, "data", "com.dunmereko.idrevan", "images")
            stored = os.listdir(images) if os.path.isdir(images) else []
            check(len(stored) == 1 and stored[0].endswith(".jpg"), f"one stored image: {stored}")
        finally:
            if app.poll() is None:
                app.terminate()
                try:
                    app.wait(10)
                except subprocess.TimeoutExpired:
                    app.kill()
            app.wait()
            service.shutdown()
            stderr.seek(0)
            if failures and stderr.read().strip():
                stderr.seek(0)
                print("stderr of tovra:\n" + stderr.read())
            stderr.close()
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("screen_command_e2e: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
