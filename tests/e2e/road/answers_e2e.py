#!/usr/bin/env python3
"""Answers drawn in the real window from a loopback service: reference links and footnotes whose
definitions come 400 ms after the text that uses them are drawn as the answer reopened from the
history is, and a 2,500-item list, a 5,000-row table and a 1 MB list are drawn as one list or
table, the part the reader looks at first, the rest as the reader nears it.

A long answer reopened from the history and copied by hand (a selection and Ctrl+C) while its
blocks far from the screen are not built yet copies every line, as drawn: the same text as once
it is built whole.

Usage (inside scripts/with-desktop): answers_e2e.py TOVRA SUPPORT_DIR [SHOTS_DIR]
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check, run, wait_for  # noqa: E402
from session import ENTER, AppSession, overlay_at_rest  # noqa: E402

CITED = "See [docs][d] and note[^n]."
DEFINITIONS = "\n\n[d]: https://example.com/docs\n[^n]: The note."


def event(text):
    return "data: " + json.dumps({"choices": [{"delta": {"content": text}}]}) + "\n\n"


def answer(pieces, delay_ms):
    """An answer whose events are sent each after `delay_ms`."""
    events = [event(piece) for piece in pieces] + ["data: [DONE]\n\n"]
    return {"body": "".join(events), "pieces": [len(e.encode()) for e in events], "delay_ms": delay_ms}


def words(i):
    return f"item {i} with **marks**, `code` and a [link](https://example.com/{i})"


def long_list(count):
    return "".join(f"- {words(i)}\n" for i in range(count))


def long_table(rows):
    return ("| name | value | note |\n|:---|---:|:---:|\n" +
            "".join(f"| row {i} | {i * 7} | `{i}` and *more* |\n" for i in range(rows)))


def in_pieces(text, size=16384):
    return [text[i:i + size] for i in range(0, len(text), size)]


LONG = {
    "a 2,500-item list": (long_list(2500), "ul", 2500),
    "a 5,000-row table": (long_table(5000), "table", 5000),
    "a 1 MB list": (long_list(15_000), "ul", 15_000),
}

# The newest answer's drawn parts: its top-level elements, the items or rows drawn, those in
# pieces still shown as their text (drawn as the reader nears them), and plain text left.
DRAWN = """
const views = document.querySelectorAll('[data-role="assistant"] .markdown-view');
const view = views[views.length - 1];
if (!view) return null;
const table = view.querySelector('table');
const items = table ? table.querySelectorAll('tbody > tr') : view.querySelectorAll(':scope > ul > .markdown-piece-box > li');
const waiting = [...view.querySelectorAll('[data-markdown-waiting]')];
const lines = (text) => text.split('\\n').filter((line) => line.startsWith(table ? '| row' : '- ')).length;
return {
  top: [...view.children].map((child) => child.querySelector('table') ? 'table' : child.tagName.toLowerCase()),
  drawn: [...items].filter((item) => !item.querySelector('[data-markdown-waiting]') && !item.hasAttribute('data-markdown-waiting')).length,
  waiting: waiting.reduce((sum, piece) => sum + lines(piece.textContent), 0),
  plain: view.querySelectorAll('pre[data-plain-text]').length,
  // The first item is far off screen, where the layout skips it: its text, not its rendering.
  first: items.length ? items[0].textContent : null,
  last: items.length ? items[items.length - 1].innerText : null,
};
"""

# The newest answer's footnote and link, as drawn, and its whole drawing.
CITATION = """
const views = document.querySelectorAll('[data-role="assistant"] .markdown-view');
const view = views[views.length - 1];
if (!view) return null;
const link = view.querySelector('a[href="https://example.com/docs"]');
const call = view.querySelector('sup a[data-footnote-ref]');
const note = view.querySelector('section[data-footnotes] li');
return {link: link && link.textContent, call: call && call.textContent,
        note: note && note.innerText.replace('\\u21a9', '').trim(), text: view.innerText, html: view.innerHTML};
"""


def read(page, script, ready=lambda state: True):
    """The script's answer once it is a record that is `ready`, else None."""
    state = page.script(script)
    return state if isinstance(state, dict) and ready(state) else None


# Notes each text the newest answer shows at an animation frame, until told to stop.
WATCH = """
window.__shown = [];
(function look() {
  const views = document.querySelectorAll('[data-role="assistant"] .markdown-view');
  const view = views[views.length - 1];
  const text = view ? view.innerText.trim() : null;
  if (text !== null && window.__shown[window.__shown.length - 1] !== text) window.__shown.push(text);
  if (!window.__stopWatching) requestAnimationFrame(look);
})();
"""


def answered(page, count):
    return page.count('[aria-label="Send message"]') == 1 and page.count('[data-role="assistant"]') == count


def shoot(shots, name):
    if shots:
        os.makedirs(shots, exist_ok=True)
        run("import", "-window", "root", os.path.join(shots, f"answers-{name}.png"))


def citation_case(app, check, shots):
    page = app.page
    page.script(WATCH)
    page.type(".composer-textbox", "Cite your sources" + ENTER)
    check(wait_for(lambda: answered(page, 1), 20), "the answer ends")
    shown = page.script("window.__stopWatching = true; return window.__shown;")
    check(CITED in shown, f"the text is drawn before its definitions arrive ({shown})")
    check("" not in shown[shown.index(CITED):] if CITED in shown else False, "the answer never goes blank meanwhile")
    drawn = wait_for(lambda: read(page, CITATION, lambda c: c["note"]), 10) or read(page, CITATION) or {
        "link": None, "call": None, "note": None, "text": "", "html": None}
    shoot(shots, "citation")
    check(drawn["link"] == "docs" and drawn["call"] == "1" and drawn["note"] == "The note.",
          f"the link and the footnote are drawn (link {drawn['link']!r}, call {drawn['call']!r}, note {drawn['note']!r})")
    check(not any(raw in drawn["text"] for raw in ("[docs]", "[d]", "[^n]")), "no source is left")

    page.click('[aria-label="Save conversation"]')
    check(wait_for(lambda: page.count('[aria-label="Remove from history"]') == 1, 10), "the conversation is saved")
    page.click('[aria-label="New conversation"]')
    check(wait_for(lambda: page.count('[data-role="assistant"]') == 0, 10), "a new conversation is started")
    page.click('[aria-label="Open history"]')
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 1, 10), "the saved one is listed")
    page.script("document.querySelector('[data-testid=\"history-item\"] button').click();")
    reopened = wait_for(lambda: read(page, CITATION, lambda c: c["note"]), 10)
    check(reopened and reopened["html"] == drawn["html"], "the streamed answer is drawn as the reopened one")
    check(wait_for(lambda: page.count('[data-testid="history-item"]') == 0, 10), "the history is closed")


def long_case(app, check, shots, number, name):
    page = app.page
    text, kind, count = LONG[name]
    page.type(".composer-textbox", f"Send {name}" + ENTER)
    check(wait_for(lambda: answered(page, number), 120), f"{name}: the answer ends")
    # A piece the stream outran the builder with shows once built, a moment after the answer ends.
    state = wait_for(lambda: read(page, DRAWN, lambda s: s["first"] and s["drawn"] + s["waiting"] == count), 30) \
        or read(page, DRAWN)
    shoot(shots, name.replace(" ", "-").replace(",", ""))
    check(state["top"] == [kind], f"{name}: drawn as one {kind} ({state['top']})")
    check(state["plain"] == 0, f"{name}: nothing is left as plain text")
    check(state["drawn"] + state["waiting"] == count,
          f"{name}: every item drawn or in a piece drawn when neared ({state['drawn']} + {state['waiting']})")
    # Where the reader goes, the items are drawn: the end of the answer (a table scrolls in its box).
    page.script("const views = document.querySelectorAll('[data-role=\"assistant\"] .markdown-view');"
                "const items = views[views.length - 1].querySelectorAll('li, tr');"
                "items[items.length - 1].scrollIntoView({block: 'end'});")
    expected = f"row {count - 1}\t{(count - 1) * 7}\t{count - 1} and more" if kind == "table" \
        else f"item {count - 1} with marks, code and a link"
    check(wait_for(lambda: read(page, DRAWN, lambda s: s["last"] == expected), 20),
          f"{name}: the last {'row' if kind == 'table' else 'item'} is drawn ({read(page, DRAWN)['last']!r})")


SECTIONS = "\n\n".join(f"## Part {i}\n\nWords of part {i}, with **marks** and `code`.\n\n- first of {i}\n"
                       f"- second of {i}" for i in range(1, 81))
STORED = f"# The heading\n\nOpening words.\n\n{SECTIONS}\n\nThe closing words.\n"

SEED = """
const done = arguments[arguments.length - 1];
const message = (role, content) => ({role, content, quoted_text: null, image_paths: null, thinking_content: null});
window.__TOVRA__.invoke('save_conversation', {messages: [message('user', 'Write a long answer.'),
  message('assistant', arguments[0])], model: 'road/model-a'}).then(done, (e) => done({error: String(e)}));
"""

# Selects the newest answer from the text "The heading" to the end of "The closing words.".
SELECT = """
const views = document.querySelectorAll('[data-role="assistant"] .markdown-view');
const view = views[views.length - 1];
const texts = [];
const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
while (walker.nextNode()) texts.push(walker.currentNode);
const start = texts.find((node) => node.nodeValue.includes('The heading'));
const end = texts.filter((node) => node.nodeValue.includes('The closing words.')).pop();
const range = document.createRange();
range.setStart(start, start.nodeValue.indexOf('The heading'));
range.setEnd(end, end.nodeValue.indexOf('The closing words.') + 'The closing words.'.length);
getSelection().removeAllRanges();
getSelection().addRange(range);
return view.querySelectorAll('[data-markdown-waiting]').length;
"""

# Scrolls the first block still shown as its text into view; answers whether none is left.
DRAW_NEXT = """
const views = document.querySelectorAll('[data-role="assistant"] .markdown-view');
const waiting = views[views.length - 1].querySelector('[data-markdown-waiting]');
if (waiting) waiting.scrollIntoView({block: 'center'});
return !waiting;
"""


def copied_by_hand(app):
    """What Ctrl+C in the window puts on the clipboard."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="", text=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("xdotool", "windowactivate", "--sync", str(app.desktop.main_window()))
    run("xdotool", "key", "ctrl+c")
    return wait_for(lambda: run("xclip", "-selection", "clipboard", "-o"), 5) or ""


def copy_case(app, check, shots):
    page = app.page
    page.click('[aria-label="New conversation"]')
    wait_for(lambda: page.click_button_with_text("Start New") or page.count('[data-role="assistant"]') == 0, 10)
    stored = page.script_async(SEED, STORED)
    check(isinstance(stored, dict) and "conversation_id" in stored, f"a long answer is stored ({stored})")
    page.click('[aria-label="Open history"]')
    check(wait_for(lambda: page.count('[data-testid="history-item"]') >= 2, 10), "it is listed")
    page.script("document.querySelector('[data-testid=\"history-item\"] button').click();")
    # Opened at its end, whose blocks are built first.
    check(wait_for(lambda: page.script(
        "const v = document.querySelectorAll('[data-role=\"assistant\"] .markdown-view');"
        "return v.length === 1 && [...v[0].querySelectorAll(':scope > p')].some("
        "(p) => p.textContent === 'The closing words.');"), 20), "it is reopened")
    waiting = page.script(SELECT)
    check(waiting > 0, f"blocks far above the end are not built yet ({waiting} shown as their text)")
    partly = copied_by_hand(app)
    shoot(shots, "copy")
    check(wait_for(lambda: page.script(DRAW_NEXT), 60), "every block is built once neared")
    page.script(SELECT)
    built = copied_by_hand(app)
    lines = partly.split("\n")
    check(lines[0] == "The heading", f"the copy starts with the first line ({lines[:2]})")
    check(not any(mark in partly for mark in ("##", "**", "`", "- first")), "the copy holds no Markdown source")
    missing = [i for i in range(1, 81) if f"second of {i}\n" not in partly]
    check(not missing and partly.rstrip().endswith("The closing words."), f"the copy holds every part (missing: {missing})")
    same = len(os.path.commonprefix([partly, built]))
    check(partly == built, f"the copy is that of the answer built whole ({len(partly)} and {len(built)} "
                           f"characters, the first {same} the same: {partly[max(0, same - 20):same + 40]!r} "
                           f"against {built[max(0, same - 20):same + 40]!r})")


def main():
    exe, support = sys.argv[1:3]
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    check = Check()
    answers = [answer([CITED, DEFINITIONS], 400)] + [answer(in_pieces(text), 2) for text, _, _ in LONG.values()]
    app = AppSession(exe, support, answers=answers)
    try:
        if not check(app.start(), "the application starts with its overlay shown"):
            return check.exit_status()
        check(wait_for(lambda: overlay_at_rest(app.page, app.desktop), 10), "the overlay is at rest")
        citation_case(app, check, shots)
        for number, name in enumerate(LONG, 2):
            long_case(app, check, shots, number, name)
        copy_case(app, check, shots)
    finally:
        app.stop()
    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
