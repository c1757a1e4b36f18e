#!/usr/bin/env python3
"""The whole road as a new user meets it, in the real executable on a desktop.

Start; the overlay appears. Escape hides it. A double tap of Ctrl over a window with selected
text shows it again with the quote. A question with /think streams reasoning, then the answer.
The conversation is saved and gets its title from the local title service. A second turn is
appended. A new conversation starts at once (the transcript was saved, so nothing is asked);
the history lists, searches and reopens it. A screenshot is attached and sent, and its
thumbnail in the transcript opens the preview. The conversation is deleted with its images
(the row's X deletes at once). Slash commands: the suggestion list, /ui, /key and /screen. The
tray's "Quit" ends the process with status 0.

Every step checks that its own action happened (the click found its button, the text was
typed) and then what the user sees (the page's DOM through WebKitWebDriver, the window's map
state) or what the services and the database received, and keeps a screenshot.

Usage (inside scripts/with-desktop):
  road.py TOVRA SELECTION_WINDOW SUPPORT_DIR SHOTS_DIR
"""
import json
import os
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check as DesktopCheck  # noqa: E402
from desktop import run, viewable, wait_for  # noqa: E402
from session import ENTER, ESCAPE, AppSession, overlay_at_rest, sse  # noqa: E402

QUOTE = "the quarterly numbers are in"
TITLE_FROM_SERVICE = "Quarterly Numbers Review"

ANSWERS = [
    {"body": sse(("reasoning", "Thinking about the numbers. "), ("reasoning", "They rose."),
                 ("content", "Revenue rose by **twelve** percent."))},
    {"body": sse(("content", "Costs stayed flat."))},
    {"body": sse(("content", "The screenshot shows a desktop."))},
]
TITLES = [{"lines": [{"message": {"content": TITLE_FROM_SERVICE}, "done": True}]}]


class Check(DesktopCheck):
    """The checks of the road, with a numbered screenshot of each step."""

    def __init__(self, shots):
        super().__init__()
        self.shots = shots
        self.step = 0

    def shot(self, name):
        self.step += 1
        run("import", "-window", "root", os.path.join(self.shots, f"{self.step:02d}-{name}.png"))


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
    app = AppSession(exe, support, answers=ANSWERS, titles=TITLES)
    try:
        if check(app.start(), "the application starts under WebDriver with its overlay shown"):
            road(app, selection_window, check)
    finally:
        app.stop()
    if not check.failures:
        print("the road passed")
    return check.exit_status()


def resting(page, css):
    """True once the element's box holds still (a bubble springs in) and has its full size."""
    first = page.box(css)
    time.sleep(0.15)
    return first is not None and first == page.box(css) and first[2] >= 47


def road(app, selection_window, check):
    page, desktop, root = app.page, app.desktop, app.root

    def database():
        return app.database()

    def chat_requests():
        return app.chat_requests()

    def transcript():
        return page.text('[data-testid="chat-list"]') or ""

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
    selection = app.spawn([selection_window, QUOTE], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, text=True)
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
    check(page.type(".composer-textbox", "/think How did the quarter go?" + ENTER),
          "the question is typed and sent with Enter")
    check(wait_for(lambda: "twelve" in transcript(), 15), "the answer streams into the transcript")
    check("How did the quarter go?" in transcript(), "below the question")
    thinking = page.script(
        "const b = document.querySelector('[aria-label=\"Toggle thinking details\"]');"
        "return b ? b.closest('div').parentElement.innerText : null;")
    check(bool(thinking), f"with a reasoning block ({str(thinking)[:60]!r})")
    sent = app.last_user_content() or ""
    check(QUOTE in sent and "How did the quarter go?" in sent,
          "the service received the question with its quote")
    check.shot("answer")

    # 5. Save: the conversation is stored and gets its title from the title service. The click
    # waits for the window to fit the chat: a click sent while it still grows can land beside the
    # button, on the header, and start a window drag.
    check(wait_for(lambda: overlay_at_rest(page, desktop), 10), "the window fits the chat")
    check(page.click('[aria-label="Save conversation"]'), "the save button is clicked")
    check(wait_for(lambda: page.find('[aria-label="Remove from history"]'), 5),
          "the button now offers to remove it from the history")

    def stored_title():
        try:
            with database() as db:
                row = db.execute("SELECT title FROM conversations").fetchone()
                return row and row[0] == TITLE_FROM_SERVICE and row[0]
        except sqlite3.Error:
            return None

    check(wait_for(stored_title, 15), "the conversation is saved with the service's title")
    check.shot("saved")

    # 6. A second turn is appended to the saved conversation.
    check(page.type(".composer-textbox", "And costs?" + ENTER), "the second question is sent")
    check(wait_for(lambda: "Costs stayed flat" in transcript(), 15), "the second answer streams")

    def message_count():
        with database() as db:
            return db.execute("SELECT COUNT(*) FROM messages").fetchone()[0]

    check(wait_for(lambda: message_count() == 4, 10), "both turns are stored (4 messages)")
    history = json.loads(chat_requests()[-1]["body"])["messages"]
    check(any("twelve" in m.get("content", "") for m in history if m["role"] == "assistant"),
          "the second request carries the first turn as context")

    # 7. A new conversation starts at once (the transcript is saved, so nothing is asked); the
    # history lists, searches and reopens it.
    check(page.click('[aria-label="New conversation"]'), "the new-conversation button is clicked")
    check(wait_for(lambda: not page.find('[data-testid="chat-list"]'), 5),
          "the transcript is cleared and the bar comes back")
    check(page.find('[aria-label="New conversation?"]') is None, "without asking first")
    check(page.click('[aria-label="Open history"]'), "the history button is clicked")
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 1, 5),
          "the history lists the conversation")
    # The panel's text is laid out as it opens: its row may be counted a frame before.
    def titled():
        return TITLE_FROM_SERVICE in (page.text('[data-testid="history-panel"]') or "")

    check(wait_for(titled, 5), "under its title")
    check(page.type('[aria-label="Search past chats"]', "nothing like it"), "a search is typed")
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 0, 5),
          "a search that matches nothing lists nothing")
    page.clear_text('[aria-label="Search past chats"]')
    check(page.type('[aria-label="Search past chats"]', "quarterly"), "a search by title is typed")
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 1, 5),
          "a search by title finds it")
    check.shot("history")
    check(page.click('[data-testid="history-item"] button'), "its row is clicked")
    check(wait_for(lambda: "Costs stayed flat" in transcript(), 10),
          "reopening shows both turns again")
    check.shot("reopened")

    # 8. A screenshot is attached and sent; its thumbnail in the transcript opens the preview.
    check(page.click('[aria-label="Take screenshot"]'), "the screenshot button is clicked")
    check(wait_for(lambda: page.find('[aria-label="Remove image"]'), 15),
          "the screenshot is attached as a thumbnail")
    check(desktop.overlay_shown(), "and the overlay is back after the capture")
    check(page.type(".composer-textbox", "What is on my screen?" + ENTER),
          "the question about it is sent")
    check(wait_for(lambda: "shows a desktop" in transcript(), 20),
          "the answer about the screenshot streams")
    parts = json.loads(chat_requests()[-1]["body"])["messages"][-1]["content"]
    check(isinstance(parts, list) and any(p.get("type") == "image_url" for p in parts),
          "the service received the screenshot as an image")

    def stored_images():
        with database() as db:
            rows = db.execute("SELECT image_paths FROM messages").fetchall()
        return [p for (text,) in rows if text for p in json.loads(text)]

    images = wait_for(stored_images, 10) or []
    check(len(images) == 1 and os.path.isfile(images[0]), "the stored message keeps the image file")
    check.shot("screenshot-sent")
    thumbnail = '[data-role="user"] [aria-label="Preview image"]'
    check(wait_for(lambda: resting(page, thumbnail), 5), "the transcript's thumbnail has sprung in")
    check(page.click(thumbnail), "the transcript's thumbnail is clicked")
    preview = '[aria-label="Image preview"] img'
    check(wait_for(lambda: page.script(
        "const i = document.querySelector(arguments[0]);"
        "return !!i && i.complete && i.naturalWidth > 0;", preview) is True, 10),
        "the preview loads the stored image")
    time.sleep(0.5)  # it fades in
    check.shot("preview")
    check(page.click('[aria-label="Close preview"]'), "the preview's close button is clicked")
    check(wait_for(lambda: not page.find(preview), 5), "the preview closes")

    # 9. The conversation is deleted with its images: the row's X deletes at once.
    check(page.click('[aria-label="Open history"]'), "the history button is clicked")
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 1, 5),
          "the history lists the conversation")
    # The X shows on hover; a script click reaches it without moving the pointer.
    check(page.script("const x = document.querySelector('[aria-label=\"Delete conversation\"]');"
                      "if (!x) return false; x.click(); return true;") is True,
          "its delete button is clicked")

    def deleted():
        with database() as db:
            return db.execute("SELECT COUNT(*) FROM conversations").fetchone()[0] == 0

    check(wait_for(deleted, 10), "the conversation is deleted from the database")
    check(all(not os.path.exists(p) for p in images), "with its image files")
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 0, 5),
          "and gone from the history")
    check.shot("deleted")

    # 10. Slash commands: the suggestion list, /ui, /key and /screen.
    check(page.type(".composer-textbox", "/tr"), "a trigger's start is typed")
    suggestions = wait_for(lambda: page.text('[data-testid="command-suggestions"]'), 5) or ""
    check("/translate" in suggestions, "typing a trigger's start lists the matching commands")
    check.shot("suggestions")
    check(page.type(".composer-textbox", ESCAPE), "Escape is pressed in the text box")
    check(wait_for(lambda: not page.find('[data-testid="command-suggestions"]'), 5)
          and desktop.overlay_shown(), "Escape dismisses the list and keeps the overlay")
    page.clear_text(".composer-textbox")

    check(page.type(".composer-textbox", "/ui dark blue" + ENTER), "/ui dark blue is sent")
    notice = wait_for(lambda: page.text(".notice-success"), 5) or ""
    check(notice == "UI theme set to dark-blue", f"/ui sets the theme ({notice!r})")
    check(page.find(".overlay-root.theme-dark-blue") is not None, "and the overlay takes its look")
    check.shot("theme-dark-blue")

    check(page.type(".composer-textbox", "/key road-new-key" + ENTER), "/key is sent")
    check(wait_for(lambda: "TOVRA_API_KEY=sk-or-v1-road-new-key" in
                   open(f"{root}/cwd/.env").read(), 5), "/key writes the key into .env")
    check(bool(wait_for(lambda: page.text(".notice-success"), 5)), "and says so")

    requests_before = len(chat_requests())
    check(page.type(".composer-textbox", "/screen What is this?" + ENTER), "/screen is sent")
    check(wait_for(lambda: len(chat_requests()) > requests_before, 20),
          "/screen captures the screen and sends the question")
    request = chat_requests()[-1]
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

    def shown_windows():
        return [w for w in desktop.windows() if viewable(w)]

    before = len(shown_windows())
    run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
    check(wait_for(lambda: len(shown_windows()) > before, 5), "a click on the tray icon opens its menu")
    time.sleep(0.5)
    check.shot("tray-menu")
    run("xdotool", "key", "Down", "Down", "Return")
    status = wait_for(app.exit_status, 10)
    check(status and status.strip() == "0", f"Quit ends the process with status 0 ({status!r})")


if __name__ == "__main__":
    sys.exit(main())
