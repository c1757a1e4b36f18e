#!/usr/bin/env python3
"""Long answers in the real application (WebKitGTK), measured from the page's animation frames.

1. Reopen: a conversation whose answer is a generated ~20,000-token Markdown text is stored
   through the program's own save command, then opened from the history panel. From the click:
   the first frame with rendered answer text inside the transcript's visible area, the first
   frame with the answer's last words rendered, and the longest gap between two frames until a
   second after that. Then the transcript jumps to its top: the first words are rendered there,
   and the longest frame gap meanwhile.
2. Stream: a new question is answered by a loopback service with the same text cut into 6,000
   pieces, one event each, 2 ms apart. The longest frame gap while it streams, the delay from
   the last piece leaving the service to the frame that shows it, and how much longer frames are
   in the last quarter of the stream than in the first.

3. Hostile answers: a list nested 1,500 levels deep (indented, and as markers on one line), a
   5 MB and a 600 KB code block, a 2 MB line, 300 KB, 600 KB and 1 MB of paragraphs, a 1 MB list
   and a 5,000-row table, each sent in 16 KB pieces and then held open. As soon as the last piece
   has left, the stop button is clicked: the time until the composer answers, the longest frame
   gap until the answer's end (a table's last row, scrolled to in its box) is drawn, and whether
   the web process and the page survived.

The phases run on a second start whose home holds the first start's caches, as a user's does
from the second start on; the first start's reopening and streaming are printed apart
("first_start_").

Prints "name value goal" lines. Usage (inside scripts/with-desktop): ui_long.py TOVRA SUPPORT_DIR
"""
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, sys.argv[2] if len(sys.argv) > 2 else
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from desktop import wait_for  # noqa: E402
from paced_sse import PacedService  # noqa: E402
from webdriver import ENTER, App  # noqa: E402

FIRST_WORDS = "Opening words of the long answer"
LAST_WORDS = "closing words of the long answer"
TOKENS = int(os.environ.get("TOVRA_BENCH_TOKENS", "20000"))
PIECES = int(os.environ.get("TOVRA_BENCH_PIECES", "6000"))
WORDS = ("stream answer token render block page model list code view shell quote frame layout "
         "paint scroll table header column value result budget thread window history").split()


def long_answer(tokens):
    """A deterministic Markdown answer of about `tokens` tokens (four characters each):
    headings, paragraphs with inline marks, lists, tables and code blocks."""
    rng = random.Random(14)
    word = lambda: rng.choice(WORDS)  # noqa: E731
    sentence = lambda n: " ".join(word() for _ in range(n)).capitalize() + "."  # noqa: E731
    parts = [f"{FIRST_WORDS}: {sentence(12)}"]
    section = 0
    while sum(map(len, parts)) < tokens * 4:
        section += 1
        parts.append(f"## Section {section}: {word()} {word()}")
        parts.append(f"{sentence(14)} The **{word()}** uses `{word()}()` and *{word()}* "
                     f"[links](https://example.com/{section}). {sentence(18)}")
        parts.append("\n".join(f"- {sentence(7)}" for _ in range(4)))
        parts.append("| name | value | note |\n|---|---:|---|\n" +
                     "\n".join(f"| {word()} | {rng.randint(1, 999)} | {sentence(3)} |"
                               for _ in range(4)))
        lines = [f"const {word()}{i} = compute({rng.randint(0, 99)}, \"{word()}\");"
                 for i in range(8)]
        parts.append("```ts\n" + "\n".join(lines) + "\n```")
        parts.append("\n".join(f"{i}. {sentence(6)}" for i in range(1, 4)))
    parts.append(f"{sentence(10)} These are the {LAST_WORDS}.")
    return "\n\n".join(parts) + "\n"


def cut(text, count):
    """The text in `count` pieces of nearly equal size."""
    size = len(text) / count
    return [text[round(i * size):round((i + 1) * size)] for i in range(count)]


# Records every animation frame's time from the action it then takes ("open" the first history
# row, "top": scroll the transcript to its top, or none), and notes the first frame with
# rendered answer text on screen and the first frame whose newest answer has the marker rendered
# in its last block ("last") or its first ("first"). Answers the action's time.
RECORDER = r"""
const [marker, end, action] = arguments;
const old = window.__bench;
if (old) old.stop = true;
const b = window.__bench = { frames: [], onScreen: null, built: null, ended: null, stop: false };
const pending = '[data-markdown-waiting]';
// The answer's text under a point of the transcript: 2 when built, 1 when shown plainly, else 0.
function answerAt(list, x, y) {
  const hit = document.elementFromPoint(x, y);
  if (!hit || !list.contains(hit) || !hit.closest('[data-role="assistant"] .markdown-view')) return 0;
  if (hit.textContent.trim().length === 0) return 0;
  return hit.closest(pending) ? 1 : 2;
}
function onScreen(list) {
  const r = list.getBoundingClientRect();
  let best = 0;
  for (const f of [0.2, 0.4, 0.6, 0.8]) best = Math.max(best, answerAt(list, r.left + 40, r.top + r.height * f));
  return best;
}
function ended(list) {
  const views = list.querySelectorAll('[data-role="assistant"] .markdown-view');
  const view = views[views.length - 1];
  let block = end === "first" ? view?.firstElementChild : view?.lastElementChild;
  // A long list or table: its last item or row, as its pieces far from the reader wait.
  const rows = end === "first" || !block ? [] : block.querySelectorAll('li, tr');
  if (rows.length > 0) block = rows[rows.length - 1];
  return !!block && !block.closest(pending) && !block.querySelector(pending) && block.textContent.includes(marker);
}
function tick() {
  if (b.stop) return;
  const now = performance.now();
  b.frames.push(now);
  const list = document.querySelector('[data-testid="chat-list"]');
  const shown = list && (b.onScreen === null || b.built === null) ? onScreen(list) : 0;
  if (shown >= 1 && b.onScreen === null) b.onScreen = now;
  if (shown === 2 && b.built === null) b.built = now;
  if (list && b.ended === null && ended(list)) b.ended = now;
  requestAnimationFrame(tick);
}
const started = performance.now();
if (action === "open") document.querySelector('[data-testid="history-item"] button').click();
if (action === "top") document.querySelector('[data-testid="chat-list"]').scrollTop = 0;
requestAnimationFrame(tick);
return started;
"""


def gaps_between(frames, start, end):
    """(began, length) of each time without a frame from `start` (an action, not a frame) to
    `end`."""
    inside = [start] + [t for t in frames if start < t <= end]
    return [(a, b - a) for a, b in zip(inside, inside[1:])]


def longest_gap(frames, start, end):
    """The longest time without a frame from `start` to `end`."""
    return max((length for _, length in gaps_between(frames, start, end)), default=float("inf"))


def report_gaps(phase, frames, start, end):
    """With TOVRA_BENCH_GAPS set, the gaps over 40 ms to standard error, each with the time it
    began from `start`: where a phase's frames are lost."""
    if not os.environ.get("TOVRA_BENCH_GAPS"):
        return
    gaps = [f"{length:.0f}@{began - start:.0f}" for began, length in gaps_between(frames, start, end)
            if length > 40]
    print(f"{phase} gaps over 40 ms (ms@from start): {' '.join(gaps) or 'none'}", file=sys.stderr)


def mean_gap(frames, start, end):
    inside = [t for t in frames if start <= t <= end]
    if len(inside) < 2:
        return float("inf")
    return (inside[-1] - inside[0]) / (len(inside) - 1)


def main_thread_times(app):
    """(ns on a CPU, ns waiting for one) of the page's main thread, to tell the page's own work
    from a machine too busy to run it."""
    totals = [0, 0]
    for pid in app.web_processes():
        try:
            with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
                run, wait, _ = f.read().split()
            totals[0] += int(run)
            totals[1] += int(wait)
        except OSError:
            pass
    return totals


def clock_offset(page):
    """Page epoch milliseconds minus this process's, from one round trip."""
    before = time.time() * 1000
    page_now = page.script("return performance.timeOrigin + performance.now();")
    after = time.time() * 1000
    return page_now - (before + after) / 2


def seed(page, answer):
    message = lambda role, text: {"role": role, "content": text, "quoted_text": None,  # noqa: E731
                                  "image_paths": None, "thinking_content": None}
    return page.script_async(
        "const done = arguments[arguments.length - 1];"
        "window.__TOVRA__.invoke('save_conversation', {messages: arguments[0], model: 'test/model'})"
        ".then((a) => done(a), (e) => done({error: String(e)}));",
        [message("user", "Write a long answer."), message("assistant", answer)])


def reopen(page, figures):
    page.click('[aria-label="Open history"]')
    if not wait_for(lambda: page.count('[data-testid="history-item"]') == 1, 10):
        raise RuntimeError("the stored conversation is not listed")
    time.sleep(1.0)  # a reader's pause before the click
    clicked = page.script(RECORDER, LAST_WORDS, "last", "open")
    ended = wait_for(lambda: page.script("return window.__bench.ended;"), 120, step=0.2)
    if not ended:
        raise RuntimeError("the reopened answer's last words never appeared")
    time.sleep(1.0)
    state = page.script("window.__bench.stop = true; return window.__bench;")
    report_gaps("reopen", state["frames"], clicked, state["ended"] + 1000)
    figures["reopen_first_words_ms"] = (state["onScreen"] - clicked, "<=200")
    figures["reopen_first_built_ms"] = ((state["built"] or float("inf")) - clicked, "-")
    figures["reopen_last_words_ms"] = (state["ended"] - clicked, "-")
    figures["reopen_longest_gap_ms"] = (longest_gap(state["frames"], clicked, state["ended"] + 1000), "<=50")
    figures["reopen_end_distance_px"] = (page.script(
        "const l = document.querySelector('[data-testid=\"chat-list\"]');"
        "return l.scrollHeight - l.scrollTop - l.clientHeight;"), "<=2")

    # The top of the answer, reached in one jump.
    jumped = page.script(RECORDER, FIRST_WORDS, "first", "top")
    top = wait_for(lambda: page.script("return window.__bench.ended;"), 30, step=0.2)
    time.sleep(1.0)
    state = page.script("window.__bench.stop = true; return window.__bench;")
    if not top:
        raise RuntimeError("the first words are not rendered at the top")
    figures["top_first_words_ms"] = (top - jumped, "-")
    figures["top_longest_gap_ms"] = (longest_gap(state["frames"], jumped, state["frames"][-1]), "<=50")


def start_new(page):
    """Asks for a new conversation and reads the prompt before choosing, as a person does: a
    choice at once ends the prompt's entry and the conversation in the same frames, a mix a
    software renderer compiles shaders for while no frame is drawn."""
    page.click('[aria-label="New conversation"]')
    time.sleep(0.5)


def stream(app, service, answer, figures):
    page = app.page
    start_new(page)
    page.click_button_with_text("Start New")
    if not wait_for(lambda: page.count('[data-role="assistant"]') == 0, 10):
        raise RuntimeError("a new conversation did not clear the transcript")
    time.sleep(1.0)  # a writer's pause: the question is typed once the empty overlay has settled
    pieces = cut(answer, PIECES)
    service.answer(pieces, 0.002)
    marker = pieces[-1].strip()
    page.script(RECORDER, marker, "last", None)
    before = main_thread_times(app)
    page.type(".composer-textbox", "Stream the long answer." + ENTER)
    if not service.finished.wait(300):
        raise RuntimeError("the service did not send the whole answer")
    ended = wait_for(lambda: page.script("return window.__bench.ended;"), 60, step=0.2)
    after = main_thread_times(app)
    time.sleep(0.5)
    offset = clock_offset(page)
    state = page.script("window.__bench.stop = true; return window.__bench;")
    if not ended:
        raise RuntimeError("the streamed answer's last piece never appeared")
    origin = page.script("return performance.timeOrigin;")
    # Service times on the page's clock.
    sent = [t * 1000 + offset - origin for t in service.sent_at]
    span = (state["ended"] - sent[0]) * 1e6
    print(f"page main thread while streaming: {(after[0] - before[0]) / 1e9:.2f} s on a CPU "
          f"({(after[0] - before[0]) / span:.0%} of the time), waiting for one "
          f"{(after[1] - before[1]) / span:.0%}", file=sys.stderr)
    report_gaps("stream", state["frames"], sent[0], state["ended"])
    figures["stream_longest_gap_ms"] = (longest_gap(state["frames"], sent[0], state["ended"]), "<=50")
    figures["stream_last_piece_ms"] = (state["ended"] - sent[-1], "<=100")
    quarter = (sent[-1] - sent[0]) / 4
    early = mean_gap(state["frames"], sent[0], sent[0] + quarter)
    late = mean_gap(state["frames"], sent[-1] - quarter, sent[-1])
    figures["stream_late_vs_early_frame"] = (late / early, "<=1.25")



def number(value):
    """A script's numeric answer, or None for anything else (a WebDriver error among them)."""
    return value if isinstance(value, (int, float)) and not isinstance(value, bool) else None


def hostile_answers():
    """The answers a broken service could send, each ending with a marker word."""
    words = " ".join(WORDS) + " "
    paragraphs = lambda size: "\n\n".join(  # noqa: E731
        (words * 8)[:760] + f"paragraph {i}." for i in range(size // 780))
    code_lines = lambda size: "\n".join(  # noqa: E731
        f"const value{i} = compute({i % 97}, \"{WORDS[i % len(WORDS)]}\");" for i in range(size // 40))
    table = "| name | value | note |\n|:---|---:|:---:|\n" + "\n".join(
        f"| row {i} | {i * 7} | `{i}` and *more* |" for i in range(4999)) + "\n| row 4999 | 0 | last"
    return {
        "deep_list": "\n".join("  " * i + f"- level {i}" for i in range(1500)),
        "deep_markers": "- " * 1500 + "level",
        "code_5mb": "```js\n" + code_lines(5_000_000) + "\n```\n",
        "line_2mb": (words * (2_000_000 // len(words))),
        "code_600kb": "```js\n" + code_lines(600_000) + "\n```\n",
        "paragraphs_300kb": paragraphs(300_000),
        "paragraphs_600kb": paragraphs(600_000),
        "paragraphs_1mb": paragraphs(1_000_000),
        # Long but shallow: drawn as one list or table.
        "list_1mb": "\n".join(f"- item {i} with **marks**, `code` and a [link](https://example.com/{i})"
                               for i in range(15_000)),
        # The marker ends the last row's last cell.
        "table_5000_rows": table,
        # Once more: the first table taller than its box makes the software GL compile the
        # shaders of a scrolled layer inside the scrolled transcript (300-450 ms, kept in its
        # cache for later starts); the second shows the table's own cost.
        "table_5000_rows_again": table,
    }


# Clicks the stop button and answers how long until the composer shows its send button again.
STOP = r"""
const done = arguments[arguments.length - 1];
const stop = document.querySelector('[aria-label="Stop generating"]');
if (!stop) { done(-1); return; }
const clicked = performance.now();
stop.click();
(function look() {
  if (!document.querySelector('[aria-label="Stop generating"]')) done(performance.now() - clicked);
  else setTimeout(look, 2);
})();
"""


# The reader goes to the answer's end: a table scrolls in a box of its own, to its last row.
TO_END = r"""
const views = document.querySelectorAll('[data-role="assistant"] .markdown-view');
const rows = views[views.length - 1]?.lastElementChild?.querySelectorAll('li, tr') ?? [];
if (rows.length > 0) rows[rows.length - 1].scrollIntoView({block: 'end'});
"""


def hostile(app, service, figures):
    page = app.page
    only = os.environ.get("TOVRA_BENCH_CASES")
    for name, text in hostile_answers().items():
        if only and name not in only.split(","):
            continue
        start_new(page)
        wait_for(lambda: page.click_button_with_text("Start New")
                 or page.count('[data-role="assistant"]') == 0, 10)
        if not wait_for(lambda: page.count('[data-role="assistant"]') == 0, 30):
            raise RuntimeError(f"{name}: a new conversation did not clear the transcript")
        marker = f"endmark{len(text)}"
        text += f" {marker}\n"
        service.answer([text[i:i + 16384] for i in range(0, len(text), 16384)], 0.002, hold=True)
        web = sorted(app.web_processes())
        page.script("window.__benchPage = arguments[0];", name)
        page.script(RECORDER, marker, "last", None)
        page.type(".composer-textbox", f"Answer {name}." + ENTER)
        if not service.finished.wait(120):
            raise RuntimeError(f"{name}: the service did not send the whole answer")
        origin = page.script("return performance.timeOrigin;")
        offset = clock_offset(page)
        sent = service.sent_at[0] * 1000 + offset - origin
        stopped = number(page.script_async(STOP, timeout=300))
        page.script(TO_END)
        ended = wait_for(lambda: number(page.script("return window.__bench.ended;")), 120, step=0.2)
        time.sleep(0.5)
        state = page.script("window.__bench.stop = true; return window.__bench;")
        state = state if isinstance(state, dict) and "frames" in state else {}
        same_page = page.script("return window.__benchPage;") == name
        alive = app.alive() and sorted(app.web_processes()) == web and same_page
        report_gaps(name, state.get("frames", []), sent, (ended or sent) + 500)
        figures[f"{name}_alive"] = (1.0 if alive and ended else 0.0, "=1")
        figures[f"{name}_stop_ms"] = (stopped if stopped is not None and stopped >= 0
                                     else float("inf"), "<=100")
        figures[f"{name}_drawn_ms"] = ((ended or float("inf")) - sent, "-")
        figures[f"{name}_longest_gap_ms"] = (longest_gap(state.get("frames", []), sent,
                                                         (ended or sent) + 500), "<=50")
        if not alive:
            print(f"{name}: the web process or the page was lost", file=sys.stderr)
            break


def session(exe, root, service, processes, phases, figures):
    """One start of the application in a fresh home under root: the seeded answer, then the
    phases. Answers the home, whose shader cache a later start may reuse."""
    app = App(exe, root, service.url, processes)
    try:
        page = app.page
        if not app.started or not wait_for(lambda: page.find('[data-testid="ask-bar"]'), 30):
            raise RuntimeError("the application did not start under WebDriver")
        answer = long_answer(TOKENS)
        stored = seed(page, answer)
        if not isinstance(stored, dict) or "conversation_id" not in stored:
            raise RuntimeError(f"seeding failed: {stored}")
        if "reopen" in phases:
            reopen(page, figures)
        if "stream" in phases:
            stream(app, service, answer, figures)
        if "hostile" in phases:
            hostile(app, service, figures)
        if not app.alive():
            raise RuntimeError("the application ended during the benchmark")
        time.sleep(2.0)  # the GL writes its shader cache from a thread of its own
    finally:
        app.close()
    return f"{root}/home"


def cpu_times():
    """The machine's (stolen, wanted) CPU time so far, from /proc/stat's first line: what the
    host gave other guests while this one had work, and that plus the work done."""
    try:
        with open("/proc/stat") as f:
            user, nice, system, _idle, _wait, irq, softirq, steal = (
                int(v) for v in f.readline().split()[1:9])
    except (OSError, ValueError):
        return 0, 0
    return steal, user + nice + system + irq + softirq + steal


def main():
    cpu_before = cpu_times()
    exe = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tovra-ui-long-")
    processes = []
    service = PacedService()
    first, figures = {}, {}
    print(f"answer: {len(long_answer(TOKENS))} characters", file=sys.stderr)
    try:
        # A first start compiles the software GL's shaders for the chat's layers into the home's
        # cache (100-300 ms frames on the first chat display); every later start finds them
        # there. The first start's reopening and streaming are measured apart, everything on a
        # second start.
        home = session(exe, f"{work}/first", service, processes, ["reopen", "stream"], first)
        os.makedirs(f"{work}/later/home", exist_ok=True)
        shutil.copytree(f"{home}/.cache", f"{work}/later/home/.cache", dirs_exist_ok=True)
        phases = os.environ.get("TOVRA_BENCH_PHASES", "reopen,stream,hostile").split(",")
        session(exe, f"{work}/later", service, processes, phases, figures)
    finally:
        for name, (value, goal) in [*(("first_start_" + n, f) for n, f in first.items()
                                      if n.startswith(("reopen_", "stream_"))), *figures.items()]:
            print(f"{name} {value:.2f} {goal}" if "vs" in name else f"{name} {value:.1f} {goal}",
                  flush=True)
        service.close()
        for process in reversed(processes):
            if process.poll() is None:
                process.kill()
            process.wait()
        shutil.rmtree(work, ignore_errors=True)
    # A virtual machine's host may run other guests on its CPUs: time it took from this one makes
    # every frame here longer, which the load does not show.
    stolen, total = (after - before for after, before in zip(cpu_times(), cpu_before))
    taken = f"; CPU time the host took while work waited: {stolen / total:.0%}" if total else ""
    print("load: " + open("/proc/loadavg").read().strip() + taken, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
