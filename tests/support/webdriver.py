"""The real application under WebKitWebDriver, for tests and benchmarks that read or drive the
page's DOM: a small WebDriver client over plain HTTP and a launcher that starts the executable
with a fresh HOME, XDG_DATA_HOME and working directory. Runs inside scripts/with-desktop."""
import json
import os
import socket
import subprocess
import urllib.error
import urllib.request

from desktop import run, wait_for

ENTER = "\ue007"
ESCAPE = "\ue00c"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    """The few WebDriver calls the tests need."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as failure:
            return {"error": json.loads(failure.read()).get("value")}

    def start(self, binary):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": []}}}}
        value = self.call("POST", "/session", caps, timeout=120)
        self.session = value.get("sessionId") if isinstance(value, dict) else None
        if not self.session:
            print(f"WebDriver did not start a session: {value}", flush=True)
        if self.session:
            # Long renders must not make a script call fail on WebDriver's default 30 s.
            self.call("POST", f"/session/{self.session}/timeouts", {"script": 600_000})
        return self.session is not None

    def script(self, source, *args, timeout=120):
        return self.call("POST", f"/session/{self.session}/execute/sync",
                         {"script": source, "args": list(args)}, timeout=timeout)

    def script_async(self, source, *args, timeout=120):
        """Runs source with a callback as its last argument; answers what it was called with."""
        return self.call("POST", f"/session/{self.session}/execute/async",
                         {"script": source, "args": list(args)}, timeout=timeout)

    def find(self, css):
        value = self.call("POST", f"/session/{self.session}/element",
                          {"using": "css selector", "value": css})
        if isinstance(value, dict) and "error" not in value:
            return next(iter(value.values()))
        return None

    def click(self, css):
        element = wait_for(lambda: self.find(css), 10)
        if not element:
            return False
        return "error" not in (self.call(
            "POST", f"/session/{self.session}/element/{element}/click", {}) or {})

    def type(self, css, text):
        element = wait_for(lambda: self.find(css), 10)
        if not element:
            return False
        return "error" not in (self.call(
            "POST", f"/session/{self.session}/element/{element}/value", {"text": text}) or {})

    def text(self, css):
        value = self.script(
            "const e = document.querySelector(arguments[0]); return e ? e.innerText : null;", css)
        return value if isinstance(value, str) else None

    def count(self, css):
        value = self.script("return document.querySelectorAll(arguments[0]).length;", css)
        return value if isinstance(value, int) else 0

    def click_button_with_text(self, text):
        """True when a button showing exactly `text` was there and was clicked."""
        return self.script(
            "const b = [...document.querySelectorAll('button')]"
            ".find(b => b.innerText.trim() === arguments[0]);"
            "if (b) { b.click(); return true; } return false;", text) is True

    def box(self, css):
        """The element's box in the page (x, y, width, height), or None."""
        value = self.script(
            "const e = document.querySelector(arguments[0]); if (!e) return null;"
            "const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height];", css)
        return value if isinstance(value, list) else None

    def clear_text(self, css):
        """Empties a text box or field the way typing would (React sees the input event)."""
        self.script(
            "const e = document.querySelector(arguments[0]);"
            "const proto = e instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;"
            "Object.getOwnPropertyDescriptor(proto.prototype, 'value').set.call(e, '');"
            "e.dispatchEvent(new Event('input', {bubbles: true}));", css)


def launch(exe, root, spawn, env=None):
    """Starts exe under WebKitWebDriver with root's home, data and cwd folders as HOME,
    XDG_DATA_HOME and working directory (the cache and configuration inside that home), through a
    launcher that keeps the program's standard error in root/stderr and its exit status in
    root/status. spawn starts and keeps a process (the driver). Answers (page, pid): the
    WebDriver session and the program's pid, the pid None when the session did not start."""
    for name in ("home", "data", "cwd"):
        os.makedirs(f"{root}/{name}", exist_ok=True)
    launcher = f"{root}/launch"
    with open(launcher, "w") as f:
        f.write(f"#!/bin/sh\necho $$ > {root}/launcher-pid\n"
                f"cd {root}/cwd && '{exe}' \"$@\" 2>>{root}/stderr\necho $? > {root}/status\n")
    os.chmod(launcher, 0o755)
    driver_env = {k: v for k, v in os.environ.items() if not k.startswith("TOVRA_")}
    driver_env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data",
                      XDG_CACHE_HOME=f"{root}/home/.cache", XDG_CONFIG_HOME=f"{root}/home/.config",
                      TOVRA_AUTOMATION="1", **(env or {}))
    port = free_port()
    spawn(["WebKitWebDriver", f"--port={port}"], env=driver_env, cwd=f"{root}/cwd",
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 10)
    page = WebDriver(port)
    if not page.start(launcher):
        return page, None
    # The launcher's shell is the program's parent.
    shell = wait_for(lambda: open(f"{root}/launcher-pid").read().strip() if os.path.exists(
        f"{root}/launcher-pid") else None, 10)
    children = wait_for(lambda: run("pgrep", "-P", str(shell or 0)).split(), 10)
    return page, int(children[0]) if children else None


class App:
    """The executable started by WebKitWebDriver in a fresh home under root, talking to the chat
    service at chat_url. `page` is the WebDriver session, `pid` the application's process."""

    def __init__(self, exe, root, chat_url, processes):
        self.root = root
        os.makedirs(f"{root}/cwd", exist_ok=True)
        with open(f"{root}/cwd/.env", "w") as f:
            f.write(f"TOVRA_API_BASE_URL={chat_url}\nTOVRA_API_KEY=sk-or-v1-test\n"
                    "TOVRA_SUPPORTED_AI_MODELS=test/model\n")
        self.page, self.pid = launch(exe, root, lambda args, **kw: processes.append(
            subprocess.Popen(args, **kw)))
        self.started = self.page.session is not None

    def close(self):
        """Ends the session and with it the application."""
        if self.page.session:
            self.page.call("DELETE", f"/session/{self.page.session}", timeout=30)
        if self.alive():
            os.kill(self.pid, 9)

    def alive(self):
        return self.pid is not None and os.path.exists(f"/proc/{self.pid}") and not os.path.exists(
            f"{self.root}/status")

    def web_processes(self):
        """The pids of the application's WebKit web processes."""
        found = []
        for line in run("ps", "-eo", "pid=,ppid=,comm=").splitlines():
            pid, ppid, command = line.split(None, 2)
            if command.startswith("WebKitWebProces") and self._descends(int(ppid)):
                found.append(int(pid))
        return found

    def _descends(self, pid):
        while pid > 1:
            if pid == self.pid:
                return True
            try:
                with open(f"/proc/{pid}/stat") as f:
                    pid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                return False
        return False
