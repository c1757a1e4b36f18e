#!/usr/bin/env python3
"""The whole road as a new user meets it, in the real executable on a desktop.

Start; the overlay appears. Escape hides it. A double tap of Ctrl over a window with selected
text shows it again with the quote. A question with /think streams reasoning, then the answer.
The conversation is saved and gets its title from the local title service. A second turn is
appended. The history lists, searches and reopens it. A screenshot is attached and sent. The
conversation is deleted with its images. Slash commands: the suggestion list, /ui, /key and
/screen. The tray's "Quit" ends the process with status 0.

Each step asserts on what the user sees (the page's DOM through WebKitWebDriver, the window's
map state) or on what the services and the database received, and keeps a screenshot.

Usage (inside scripts/with-desktop):
  road.py TOVRA SELECTION_WINDOW SUPPORT_DIR SHOTS_DIR
"""
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check as DesktopCheck  # noqa: E402
from desktop import main_window, run, wait_for, window_info, windows_of  # noqa: E402

QUOTE = "the quarterly numbers are in"
TITLE_FROM_SERVICE = "Quarterly Numbers Review"
ENTER = "\ue007"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sse(*events):
    """An answer in server-sent events: each event a delta, then the end marker."""
    lines = []
    for kind, text in events:
        lines.append("data: " + json.dumps({"choices": [{"delta": {kind: text}}]}) + "\n\n")
    return "".join(lines) + "data: [DONE]\n\n"


class Check(DesktopCheck):
    """The checks of the road, with a numbered screenshot of each step."""

    def __init__(self, shots):
        super().__init__()
        self.shots = shots
        self.step = 0

    def shot(self, name):
        self.step += 1
        run("import", "-window", "root", os.path.join(self.shots, f"{self.step:02d}-{name}.png"))


class WebDriver:
    """The few WebDriver calls the road needs, over plain HTTP."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=60):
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
        self.session = value.get("sessionId")
        return self.session is not None

    def script(self, source, *args):
        return self.call("POST", f"/session/{self.session}/execute/sync",
                         {"script": source, "args": list(args)})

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
        return self.script(
            "const b = [...document.querySelectorAll('button')]"
            ".find(b => b.innerText.trim() === arguments[0]);"
            "if (b) { b.click(); return true; } return false;", text)


class Desktop:
    """The window "main" and the tray icon as the window system sees them."""

    def __init__(self, pid_file):
        self.pid_file = pid_file
        self.window = None

    def pid(self):
        try:
            with open(self.pid_file) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def windows(self):
        pid = self.pid()
        return [] if pid is None else windows_of(pid)

    def main_window(self):
        if self.window is None and self.pid() is not None:
            self.window = main_window(self.pid())
        return self.window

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


def tap_ctrl_twice():
    for _ in range(2):
        run("xdotool", "keydown", "Control_L")
        time.sleep(0.04)
        run("xdotool", "keyup", "Control_L")
        time.sleep(0.12)


def main():
    exe, selection_window, support, shots = sys.argv[1:5]
    os.makedirs(shots, exist_ok=True)
    check = Check(shots)
    root = tempfile.mkdtemp(prefix="tovra-road-")
    processes = []
    try:
        road(exe, selection_window, support, root, check, processes)
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.kill()
            process.wait()
        shutil.rmtree(root, ignore_errors=True)
    if check.failures:
        print(f"{len(check.failures)} check(s) failed")
        return 1
    print("the road passed")
    return 0


def start_services(support, root, processes):
    """The fake chat service (its answers scripted for the road) and the fake title service."""
    answers = [
        {"body": sse(("reasoning", "Thinking about the numbers. "), ("reasoning", "They rose."),
                     ("content", "Revenue rose by **twelve** percent."))},
        {"body": sse(("content", "Costs stayed flat."))},
        {"body": sse(("content", "The screenshot shows a desktop."))},
    ]
    with open(f"{root}/chat-plan.json", "w") as f:
        json.dump({"responses": answers}, f)
    chat = subprocess.Popen(
        [sys.executable, f"{support}/fake_openai.py", "--plan", f"{root}/chat-plan.json",
         "--record", f"{root}/chat-requests.jsonl"], stdout=subprocess.PIPE, text=True)
    processes.append(chat)
    chat_port = int(chat.stdout.readline().split()[-1])

    with open(f"{root}/title-plan.json", "w") as f:
        json.dump([{"lines": [{"message": {"content": TITLE_FROM_SERVICE}, "done": True}]}], f)
    titles = subprocess.Popen(
        [sys.executable, f"{support}/fake_ollama.py", "11434", "--plan", f"{root}/title-plan.json",
         "--requests", f"{root}/title-requests.jsonl"], stdout=subprocess.PIPE, text=True)
    processes.append(titles)
    titles.stdout.readline()
    return chat_port


def chat_requests(root):
    try:
        with open(f"{root}/chat-requests.jsonl") as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


def last_user_content(root):
    requests = chat_requests(root)
    if not requests:
        return None
    body = json.loads(requests[-1]["body"])
    return body["messages"][-1]["content"]


def database(root):
    return sqlite3.connect(f"{root}/data/com.dunmereko.idrevan/tovra.db")


def road(exe, selection_window, support, root, check, processes):
    chat_port = start_services(support, root, processes)
    for name in ("home", "data", "cwd"):
        os.makedirs(f"{root}/{name}")
    with open(f"{root}/cwd/.env", "w") as f:
        f.write(f"TOVRA_API_BASE_URL=http://127.0.0.1:{chat_port}/v1\n"
                "TOVRA_API_KEY=sk-or-v1-road\n"
                "TOVRA_SUPPORTED_AI_MODELS=road/model-a,road/model-b\n")
    # The driver starts the application through this launcher, which keeps its exit status.
    launcher = f"{root}/launch"
    with open(launcher, "w") as f:
        f.write(f"#!/bin/sh\necho $$ > {root}/pid\n"
                f"cd {root}/cwd && '{exe}' \"$@\"\necho $? > {root}/status\n")
    os.chmod(launcher, 0o755)
    env = {k: v for k, v in os.environ.items() if not k.startswith("TOVRA_")}
    env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data", TOVRA_AUTOMATION="1")
    driver_port = free_port()
    processes.append(subprocess.Popen(
        ["WebKitWebDriver", f"--port={driver_port}"], env=env, cwd=f"{root}/cwd",
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", driver_port)) == 0, 10)
    page = WebDriver(driver_port)
    if not check(page.start(launcher), "the application starts under WebDriver"):
        return
    # The launcher's shell is the application's parent; the window belongs to its child.
    desktop = Desktop(f"{root}/pid")
    app_pid = wait_for(lambda: run("pgrep", "-P", str(desktop.pid() or 0)).split(), 10)
    if app_pid:
        with open(f"{root}/pid", "w") as f:
            f.write(app_pid[0])

    # 1. Start: the overlay appears by itself once the page is loaded.
    check(wait_for(desktop.overlay_shown, 30), "the overlay appears at start")
    check(wait_for(lambda: page.find('[data-testid="ask-bar"]'), 10), "with the ask bar")
    check.shot("start")

    # 2. Escape hides it.
    run("xdotool", "windowactivate", "--sync", str(desktop.main_window()))
    run("xdotool", "key", "Escape")
    check(wait_for(lambda: not desktop.overlay_shown(), 5), "Escape hides the overlay")
    check.shot("hidden")

    # 3. A double tap of Ctrl over a window with selected text shows it with the quote.
    selection = subprocess.Popen([selection_window, QUOTE], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
    processes.append(selection)
    check(selection.stdout.readline().strip() == "ready", "the selection window has the focus")
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="before the road",
                   text=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    tap_ctrl_twice()
    check(wait_for(desktop.overlay_shown, 10), "a double tap of Ctrl shows the overlay")
    quote = wait_for(lambda: page.text(".composer-quote"), 5) or ""
    check(QUOTE in quote, f"with the selection quoted ({quote!r})")
    clipboard = run("xclip", "-selection", "clipboard", "-o")
    check(clipboard == "before the road", "and the clipboard holds the earlier text again")
    check.shot("quoted")

    # 4. A question with /think streams reasoning, then the answer.
    page.type(".composer-textbox", "/think How did the quarter go?" + ENTER)
    answer = wait_for(lambda: "twelve" in (page.text('[data-testid="chat-list"]') or ""), 15)
    check(answer, "the answer streams into the transcript")
    transcript = page.text('[data-testid="chat-list"]') or ""
    check("How did the quarter go?" in transcript, "below the question")
    thinking = page.script(
        "const b = document.querySelector('[aria-label=\"Toggle thinking details\"]');"
        "return b ? b.closest('div').parentElement.innerText : null;")
    check(bool(thinking), f"with a reasoning block ({str(thinking)[:60]!r})")
    sent = last_user_content(root) or ""
    check(QUOTE in sent and "How did the quarter go?" in sent,
          "the service received the question with its quote")
    check.shot("answer")

    # 5. Save: the conversation is stored and gets its title from the title service.
    check(page.click('[aria-label="Save conversation"]'), "the save button is there")

    def stored_title():
        try:
            with database(root) as db:
                row = db.execute("SELECT title FROM conversations").fetchone()
                return row and row[0] == TITLE_FROM_SERVICE and row[0]
        except sqlite3.Error:
            return None

    check(wait_for(stored_title, 15), "the conversation is saved with the service's title")
    check.shot("saved")

    # 6. A second turn is appended to the saved conversation.
    page.type(".composer-textbox", "And costs?" + ENTER)
    check(wait_for(lambda: "Costs stayed flat" in (page.text('[data-testid="chat-list"]') or ""),
                   15), "the second answer streams")

    def message_count():
        with database(root) as db:
            return db.execute("SELECT COUNT(*) FROM messages").fetchone()[0]

    check(wait_for(lambda: message_count() == 4, 10), "both turns are stored (4 messages)")
    second = chat_requests(root)[-1]
    history = json.loads(second["body"])["messages"]
    check(any("twelve" in m.get("content", "") for m in history if m["role"] == "assistant"),
          "the second request carries the first turn as context")

    # 7. The history lists, searches and reopens it.
    page.click('[aria-label="New conversation"]')
    page.click_button_with_text("Start new")
    check(wait_for(lambda: "Costs" not in (page.text('[data-testid="chat-list"]') or ""), 5)
          or not page.find('[data-testid="chat-list"]'), "a new conversation clears the transcript")
    page.click('[aria-label="Open history"]')
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 1, 5),
          "the history lists the conversation")
    check(TITLE_FROM_SERVICE in (page.text('[data-testid="history-panel"]') or ""),
          "under its title")
    page.type('[aria-label="Search past chats"]', "nothing like it")
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 0, 5),
          "a search that matches nothing lists nothing")
    page.script("const i = document.querySelector('[aria-label=\"Search past chats\"]');"
                "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
                "set.call(i, ''); i.dispatchEvent(new Event('input', {bubbles: true}));")
    page.type('[aria-label="Search past chats"]', "quarterly")
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 1, 5),
          "a search by title finds it")
    check.shot("history")
    page.click('[data-testid="history-item"] button')
    check(wait_for(lambda: "Costs stayed flat" in (page.text('[data-testid="chat-list"]') or ""),
                   10), "reopening shows both turns again")
    check.shot("reopened")

    # 8. A screenshot is attached and sent.
    page.click('[aria-label="Take screenshot"]')
    check(wait_for(lambda: page.find('[aria-label="Remove image"]'), 15),
          "the screenshot is attached as a thumbnail")
    check(desktop.overlay_shown(), "and the overlay is back after the capture")
    page.type(".composer-textbox", "What is on my screen?" + ENTER)
    check(wait_for(lambda: "shows a desktop" in (page.text('[data-testid="chat-list"]') or ""), 20),
          "the answer about the screenshot streams")
    body = json.loads(chat_requests(root)[-1]["body"])
    parts = body["messages"][-1]["content"]
    check(isinstance(parts, list) and any(p.get("type") == "image_url" for p in parts),
          "the service received the screenshot as an image")

    def stored_images():
        with database(root) as db:
            rows = db.execute("SELECT image_paths FROM messages").fetchall()
        return [p for (text,) in rows if text for p in json.loads(text)]

    images = wait_for(stored_images, 10) or []
    check(len(images) == 1 and os.path.isfile(images[0]), "the stored message keeps the image file")
    check.shot("screenshot-sent")

    # 9. The conversation is deleted with its images.
    page.click('[aria-label="Open history"]')
    wait_for(lambda: page.count('[data-testid="history-item"]') == 1, 5)
    page.script("document.querySelector('[aria-label=\"Delete conversation\"]').click();")
    page.click_button_with_text("Delete")

    def deleted():
        with database(root) as db:
            return db.execute("SELECT COUNT(*) FROM conversations").fetchone()[0] == 0

    check(wait_for(deleted, 10), "the conversation is deleted from the database")
    check(all(not os.path.exists(p) for p in images), "with its image files")
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 0, 5),
          "and gone from the history")
    check.shot("deleted")

    # 10. Slash commands: the suggestion list, /ui, /key and /screen.
    page.type(".composer-textbox", "/tr")
    suggestions = wait_for(lambda: page.text('[data-testid="command-suggestions"]'), 5) or ""
    check("/translate" in suggestions, "typing a trigger's start lists the matching commands")
    check.shot("suggestions")
    page.type(".composer-textbox", "\ue00c")  # Escape dismisses the list, not the overlay
    check(wait_for(lambda: not page.find('[data-testid="command-suggestions"]'), 5)
          and desktop.overlay_shown(), "Escape dismisses the list and keeps the overlay")
    page.script("const t = document.querySelector('.composer-textbox');"
                "const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;"
                "set.call(t, ''); t.dispatchEvent(new Event('input', {bubbles: true}));")

    page.type(".composer-textbox", "/ui dark blue" + ENTER)
    notice = wait_for(lambda: page.text(".notice-success"), 5) or ""
    check(notice == "UI theme set to dark-blue", f"/ui sets the theme ({notice!r})")
    check(page.find(".overlay-root.theme-dark-blue") is not None, "and the overlay takes its look")
    check.shot("theme-dark-blue")

    page.type(".composer-textbox", "/key road-new-key" + ENTER)
    check(wait_for(lambda: "TOVRA_API_KEY=sk-or-v1-road-new-key" in
                   open(f"{root}/cwd/.env").read(), 5), "/key writes the key into .env")
    check(bool(wait_for(lambda: page.text(".notice-success"), 5)), "and says so")

    requests_before = len(chat_requests(root))
    page.type(".composer-textbox", "/screen What is this?" + ENTER)
    check(wait_for(lambda: len(chat_requests(root)) > requests_before, 20),
          "/screen captures the screen and sends the question")
    request = chat_requests(root)[-1]
    parts = json.loads(request["body"])["messages"][-1]["content"]
    check(isinstance(parts, list) and any(p.get("type") == "image_url" for p in parts),
          "with the capture as an image")
    check(("authorization", "Bearer sk-or-v1-road-new-key") in
          [(k.lower(), v) for k, v in request["headers"]], "and the new key takes effect at once")
    check.shot("screen-command")

    # 11. The tray's "Quit" ends the process with status 0.
    icon = desktop.tray_icon()
    if not check(icon is not None, "the tray icon is embedded"):
        return
    _, x, y, width, height = icon
    run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
    time.sleep(0.8)
    check.shot("tray-menu")
    run("xdotool", "key", "Down", "Down", "Return")
    status = wait_for(lambda: os.path.exists(f"{root}/status") and open(f"{root}/status").read(), 10)
    check(status and status.strip() == "0", f"Quit ends the process with status 0 ({status!r})")


if __name__ == "__main__":
    sys.exit(main())
