"""The real executable under WebKitWebDriver with its overlay shown and at rest, for the host's
end-to-end tests that work on the window "main" as the window system sees it (inside
scripts/with-desktop). No model service is needed: nothing is asked.

    with ShownOverlay(exe) as overlay:
        x, y, width, height = overlay.geometry()
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import main_window, wait_for, window_info  # noqa: E402
from webdriver import App  # noqa: E402


class ShownOverlay:
    def __init__(self, exe, chat_url="http://127.0.0.1:9/v1"):
        self.exe, self.chat_url = os.path.abspath(exe), chat_url
        self.processes = []
        self.scratch = tempfile.mkdtemp(prefix="tovra-host-e2e-")
        self.app = None
        self.window = None

    def __enter__(self):
        self.app = App(self.exe, f"{self.scratch}/app", self.chat_url, self.processes)
        self.page = self.app.page
        if self.app.started:
            self.window = wait_for(lambda: main_window(self.app.pid), 30)
        return self

    def __exit__(self, *_):
        if self.app:
            self.app.close()
        for process in self.processes:
            process.kill()
            process.wait()
        subprocess.run(["rm", "-rf", self.scratch])

    def ready(self):
        """True once the window is shown with the ask bar and has taken the shell's height."""
        return bool(self.window and wait_for(self.at_rest, 60))

    def geometry(self):
        """(x, y, width, height) of the window "main" on the screen, or None."""
        state = window_info(self.window) if self.window else None
        return state[1:] if state else None

    def at_rest(self):
        rest = self.page.script(
            "const c = document.querySelector('[data-testid=\"overlay-column\"]');"
            "const s = document.querySelector('[data-testid=\"shell\"]');"
            "if (!c || !s) return null; const st = getComputedStyle(c);"
            "const still = st.opacity === '1' && (st.transform === 'none' ||"
            " st.transform === 'matrix(1, 0, 0, 1, 0, 0)');"
            "return still ? Math.ceil(s.getBoundingClientRect().height) + 48 : null;")
        geometry = self.geometry()
        return isinstance(rest, int) and geometry is not None and geometry[3] == rest

    def screen_point(self, css):
        """The centre of the element's box on the screen, or None."""
        box = self.page.box(css)
        geometry = self.geometry()
        if not box or not geometry:
            return None
        return (round(geometry[0] + box[0] + box[2] / 2), round(geometry[1] + box[1] + box[3] / 2))

    def stderr(self):
        path = f"{self.scratch}/app/stderr"
        return open(path).read()[-3000:] if os.path.exists(path) else ""
