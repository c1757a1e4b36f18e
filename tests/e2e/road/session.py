"""The real executable under WebKitWebDriver on a desktop (inside scripts/with-desktop), with a
fake chat service and a fake title service on loopback and a fresh HOME, data directory and
working directory: what the road and the other page tests in the real window share. The title
service listens on its fixed port 127.0.0.1:11434, so a test using this runs in a network of its
own: tests/support/own-network scripts/with-desktop python3 TEST.

    with AppSession(exe, support, answers=[...]) as app:
        app.page.type(".composer-textbox", "hi" + ENTER)
"""
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import main_window, run, wait_for, window_info, windows_of  # noqa: E402
from record_log import read_records  # noqa: E402
from webdriver import ENTER, ESCAPE, launch  # noqa: E402,F401


def sse(*events):
    """An answer in server-sent events: each event a delta, then the end marker."""
    lines = []
    for kind, text in events:
        lines.append("data: " + json.dumps({"choices": [{"delta": {kind: text}}]}) + "\n\n")
    return "".join(lines) + "data: [DONE]\n\n"


class Desktop:
    """The window "main" and the tray icon of the program with this pid, as the window system
    sees them."""

    def __init__(self, pid):
        self.app_pid = pid
        self.window = None

    def pid(self):
        return self.app_pid

    def windows(self):
        pid = self.pid()
        return [] if pid is None else windows_of(pid)

    def main_window(self):
        if self.window is None and self.pid() is not None:
            self.window = main_window(self.pid())
        return self.window

    def geometry(self):
        """(x, y, width, height) of the window "main", or None."""
        window = self.main_window()
        state = window_info(window) if window else None
        return state[1:] if state else None

    def overlay_shown(self):
        window = self.main_window()
        state = window_info(window) if window else None
        return bool(state and state[0])

    def tray_icon(self):
        for window in self.windows():
            state = window_info(window)
            if window != self.main_window() and state and state[0] and state[3] <= 64:
                return state
        return None


def overlay_at_rest(page, desktop):
    """True once the column has sprung in and the window has taken the shell's height."""
    rest = page.script(
        "const c = document.querySelector('[data-testid=\"overlay-column\"]');"
        "const s = document.querySelector('[data-testid=\"shell\"]');"
        "if (!c || !s) return null; const st = getComputedStyle(c);"
        "const still = st.opacity === '1' && (st.transform === 'none' || st.transform === 'matrix(1, 0, 0, 1, 0, 0)');"
        "return still ? Math.ceil(s.getBoundingClientRect().height) + 48 : null;")
    geometry = desktop.geometry()
    return isinstance(rest, int) and geometry is not None and geometry[3] == rest


def from_end(page):
    """How far the transcript is scrolled away from its end, in pixels."""
    return page.script("const l = document.querySelector('[data-testid=\"chat-list\"]');"
                       "return l ? Math.round(l.scrollHeight - l.scrollTop - l.clientHeight) : null;")


class AppSession:
    """Fake services, a fresh home and the application started through WebDriver."""

    def __init__(self, exe, support, answers, titles=None, env=None):
        self.exe, self.support = os.path.abspath(exe), os.path.abspath(support)
        self.answers = answers
        self.titles = titles or [{"lines": [{"message": {"content": "A Title"}, "done": True}]}]
        self.extra_env = env or {}
        self.root = tempfile.mkdtemp(prefix="tovra-e2e-")
        self.processes = []
        self.page = None
        self.desktop = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_):
        self.stop()

    def spawn(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def start_services(self):
        with open(f"{self.root}/chat-plan.json", "w") as f:
            json.dump({"responses": self.answers}, f)
        chat = self.spawn(
            [sys.executable, f"{self.support}/fake_openai.py", "--plan", f"{self.root}/chat-plan.json",
             "--record", f"{self.root}/chat-requests.jsonl"], stdout=subprocess.PIPE, text=True)
        chat_port = int(chat.stdout.readline().split()[-1])
        with open(f"{self.root}/title-plan.json", "w") as f:
            json.dump(self.titles, f)
        titles = self.spawn(
            [sys.executable, f"{self.support}/fake_ollama.py", "11434", "--plan",
             f"{self.root}/title-plan.json", "--requests", f"{self.root}/title-requests.jsonl"],
            stdout=subprocess.PIPE, text=True)
        titles.stdout.readline()
        return chat_port

    def start(self):
        """True once the overlay is shown with its ask bar."""
        chat_port = self.start_services()
        os.makedirs(f"{self.root}/cwd")
        with open(f"{self.root}/cwd/.env", "w") as f:
            f.write(f"TOVRA_API_BASE_URL=http://127.0.0.1:{chat_port}/v1\n"
                    "TOVRA_API_KEY=sk-or-v1-road\n"
                    "TOVRA_SUPPORTED_AI_MODELS=road/model-a,road/model-b\n")
        self.page, pid = launch(self.exe, self.root, self.spawn, self.extra_env)
        if not self.page.session:
            print("the WebDriver session did not start", flush=True)
            return False
        self.desktop = Desktop(pid)
        if not wait_for(self.desktop.overlay_shown, 60):
            print("the window main was not shown; the program's standard error:\n" + self.stderr(),
                  flush=True)
            return False
        return bool(wait_for(lambda: self.page.find('[data-testid="ask-bar"]'), 20))

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
            process.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def stderr(self):
        try:
            with open(f"{self.root}/stderr", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def exit_status(self):
        try:
            with open(f"{self.root}/status") as f:
                return f.read()
        except OSError:
            return None

    def chat_requests(self):
        return read_records(f"{self.root}/chat-requests.jsonl")

    def last_user_content(self):
        requests = self.chat_requests()
        if not requests:
            return None
        return json.loads(requests[-1]["body"])["messages"][-1]["content"]

    def database(self):
        return sqlite3.connect(f"{self.root}/data/com.dunmereko.idrevan/tovra.db")

    def images_dir(self):
        return f"{self.root}/data/com.dunmereko.idrevan/images"


class Screen:
    """Pieces of the screen, compared with ImageMagick."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.count = 0

    def grab(self, x, y, width, height):
        self.count += 1
        path = os.path.join(self.scratch, f"grab-{self.count}.png")
        run("import", "-window", "root", "-crop", f"{int(width)}x{int(height)}+{int(x)}+{int(y)}",
            "+repage", path)
        return path

    def settled(self, x, y, width, height, seconds=10):
        """A grab once the region has stopped changing (two grabs 0.3 s apart agree): animations
        and a window that is still growing are waited out, old pixels left behind are not."""
        last = self.grab(x, y, width, height)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            time.sleep(0.3)
            current = self.grab(x, y, width, height)
            if self.differing_pixels(last, current) == 0:
                return current
            last = current
        return last

    @staticmethod
    def differing_pixels(a, b):
        """How many pixels of two grabs of one size differ by more than 2 % in some channel."""
        result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", a, b, "null:"],
                                capture_output=True, text=True)
        try:
            return int(float(result.stderr.split()[0]))
        except (IndexError, ValueError):
            return -1
