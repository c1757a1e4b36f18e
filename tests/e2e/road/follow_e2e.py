#!/usr/bin/env python3
"""An answer too large for Markdown (a long line, a long code block) enters the page as plain
text over several frames after its last piece; in the real window the transcript keeps to its
end meanwhile and is left there, and the whole text, selected and copied, is the text sent.

Usage (inside scripts/with-desktop): follow_e2e.py TOVRA SUPPORT_DIR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check, run, wait_for  # noqa: E402
from session import ENTER, AppSession, from_end, overlay_at_rest  # noqa: E402

WORDS = "stream answer token render block page model list code view shell quote frame layout paint "
CASES = {
    "a 300 KB line": WORDS * (300_000 // len(WORDS)) + " lastword",
    "a 400 KB code block": "```js\n" + "const value = compute(1, 'word');\n" * 12_000 + "```\n\nlastword",
}


def answer(text):
    """The text in 16 KB events, 2 ms apart."""
    events = ["data: " + json.dumps({"choices": [{"delta": {"content": text[i:i + 16384]}}]}) + "\n\n"
              for i in range(0, len(text), 16384)] + ["data: [DONE]\n\n"]
    return {"body": "".join(events), "pieces": [len(e.encode()) for e in events], "delay_ms": 2}


# Selects the newest answer's plain text from its first character, never shown (the transcript
# followed the answer to its end), to its end; answers the text as the page holds it.
SELECT_PLAIN = """
const plain = document.querySelectorAll('[data-role="assistant"] pre[data-plain-text]');
const pre = plain[plain.length - 1];
const frame = () => new Promise((drawn) => requestAnimationFrame(drawn));
// The text enters over frames: it is whole once three frames have added nothing.
for (let same = 0, length = -1; same < 3; await frame()) {
  same = pre.textContent.length === length ? same + 1 : 0;
  length = pre.textContent.length;
}
const range = document.createRange();
range.setStart(pre.querySelector('.plain-text-piece').firstChild, 0);
range.setEnd(pre, pre.childNodes.length);
getSelection().removeAllRanges();
getSelection().addRange(range);
await frame();
await frame();
return pre.textContent;
"""


def copy_of_plain_text(app):
    """(the plain text the page holds, what Ctrl+C on it puts on the clipboard)"""
    held = app.page.script_async(
        "const done = arguments[arguments.length - 1];"
        f"(async () => {{ {SELECT_PLAIN} }})().then(done, (e) => done(String(e)));")
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="", text=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("xdotool", "windowactivate", "--sync", str(app.desktop.main_window()))
    run("xdotool", "key", "ctrl+c")
    copied = wait_for(lambda: run("xclip", "-selection", "clipboard", "-o"), 5)
    return held, copied


def main():
    exe, support = sys.argv[1:3]
    check = Check()
    app = AppSession(exe, support, answers=[answer(text) for text in CASES.values()])
    try:
        if not check(app.start(), "the application starts with its overlay shown"):
            return check.exit_status()
        page = app.page
        check(wait_for(lambda: overlay_at_rest(page, app.desktop), 10), "the overlay is at rest")
        for number, name in enumerate(CASES, 1):
            page.type(".composer-textbox", f"Send {name}" + ENTER)
            ended = wait_for(lambda: page.count('[aria-label="Send message"]') == 1 and page.script(
                "const v = document.querySelectorAll('[data-role=\"assistant\"]');"
                "return v.length === arguments[0] && v[v.length - 1].textContent.includes('lastword');",
                number), 60)
            check(ended, f"{name}: the answer is drawn to its end")
            check(wait_for(lambda: from_end(page) == 0, 10),
                  f"{name}: the transcript is left at its end ({from_end(page)} px away)")
            held, copied = copy_of_plain_text(app)
            same = len(os.path.commonprefix([copied, held]))
            check(copied == held, f"{name}: the whole text copies exactly ({len(copied)} of "
                                  f"{len(held)} characters, the first {same} the same)")
    finally:
        app.stop()
    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
