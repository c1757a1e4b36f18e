#!/usr/bin/env python3
"""What the page holds for one long answer, in the real application (WebKitGTK).

A loopback chat service answers with TOVRA_BENCH_MIB (default 64, less 64 KiB, so that the
back end's answer limit does not end it) of prose, one character an event: as the answer
("answer"), or as reasoning followed by a one-line answer ("reasoning", its view left closed).
The reference ("layout") is the same text as bare paragraphs appended to a box in the same
page: what the web view itself needs to lay out that much text. Each runs in a fresh start of
the program, after a short answer with reasoning that has the page load what any answer needs
(its views, their worker, the renderer's shaders: about 100 MiB). Meanwhile the resident memory
of the program's web processes is read every 100 ms: its peak and its level 5 s after the end,
over its level before, per byte of the text the page holds (the back end ends a reasoning at its
limit: the page holds less than was sent). Figures: the reasoning's peak per byte, and the
answer's peak growth against the reference's. The other levels, the program process's own peak
and the machine's load go to standard error.

Stops by itself: a run is given up (its figure "inf") past TOVRA_BENCH_SECONDS (default 600),
once the web processes hold more than TOVRA_BENCH_RSS_LIMIT_MB (default 4096), or when the
machine has less than 1 GiB available. TOVRA_BENCH_CASES picks runs (answer, layout, reasoning).

Prints "name value goal" lines. Usage (inside scripts/with-desktop): ui_memory.py TOVRA SUPPORT_DIR
"""
import http.server
import json
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, sys.argv[2] if len(sys.argv) > 2 else
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from desktop import wait_for  # noqa: E402
from webdriver import ENTER, App  # noqa: E402

SIZE = int(float(os.environ.get("TOVRA_BENCH_MIB", "64")) * 1024 * 1024) - 64 * 1024
SECONDS = float(os.environ.get("TOVRA_BENCH_SECONDS", "600"))
RSS_LIMIT = int(os.environ.get("TOVRA_BENCH_RSS_LIMIT_MB", "4096")) * 1024 * 1024
AVAILABLE_FLOOR = 1024 * 1024 * 1024
WORDS = ("stream answer token render block page model list code view shell quote frame layout "
         "paint scroll table header column value result budget thread window history").split()
FINAL_ANSWER = "The reasoning has ended."


def period():
    """A stretch of prose that the text repeats: paragraphs of about 600 characters."""
    paragraphs = []
    for p in range(7):
        words = [WORDS[(p * 7 + i * 5) % len(WORDS)] for i in range(95)]
        paragraphs.append(" ".join(words).capitalize() + ".")
    return "\n\n".join(paragraphs) + "\n\n"


def events(field, text):
    return b"".join(("data: " + json.dumps({"choices": [{"delta": {field: c}}]}) + "\n\n").encode()
                    for c in text)


class FloodService:
    """Answers every request with `size` characters of the repeated period, one event each, in
    the delta field `field`, then (for reasoning) a short answer and the end marker."""

    def __init__(self):
        self.plan = ("warm-up", 0)
        self.finished = threading.Event()
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length") or 0))
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                field, size = service.plan
                text = period()
                block = events(field, text)
                if field == "warm-up":
                    self.wfile.write(events("reasoning_content", "Warm.") + events("content", "Warm.") +
                                     b"data: [DONE]\n\n")
                    self.wfile.flush()
                    self.close_connection = True
                    return
                try:
                    for _ in range(size // len(text)):
                        self.wfile.write(block)
                    self.wfile.write(events(field, text[:size % len(text)]))
                    if field != "content":
                        self.wfile.write(events("content", FINAL_ANSWER))
                    self.wfile.write(b"data: [DONE]\n\n")
                    self.wfile.flush()
                except OSError:
                    pass
                service.finished.set()
                self.close_connection = True

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/v1"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def answer(self, field, size):
        self.plan = (field, size)
        self.finished.clear()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def rss(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def available():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0


class Sampler(threading.Thread):
    """Reads the web processes' and the program's resident memory every 100 ms until stopped;
    ends the program when it passes the limits."""

    def __init__(self, app):
        super().__init__(daemon=True)
        self.app = app
        self.web = app.web_processes()
        self.peak_web = self.peak_app = 0
        self.gave_up = None
        self.stopped = threading.Event()

    def web_rss(self):
        return sum(rss(pid) for pid in self.web)

    def run(self):
        while not self.stopped.wait(0.1):
            web = self.web_rss()
            self.peak_web = max(self.peak_web, web)
            self.peak_app = max(self.peak_app, rss(self.app.pid))
            if web > RSS_LIMIT or available() < AVAILABLE_FLOOR:
                self.gave_up = (f"{web / 2**20:.0f} MiB in the web process, "
                                f"{available() / 2**20:.0f} MiB available")
                self.app.close()
                return


ENDED = "return !document.querySelector('[aria-label=\"Stop generating\"]');"
# How much text the last answer's last view holds (the answer's; a closed reasoning has none).
SHOWN = r"""
const answers = document.querySelectorAll('[data-role="assistant"]');
const last = answers[answers.length - 1];
const view = last && last.querySelectorAll('.markdown-view');
return view && view.length ? view[view.length - 1].textContent.length : null;
"""
# How much reasoning the last answer holds: its reasoning view's text, read from the view's
# props (a closed view draws none of it).
HELD_REASONING = r"""
const blocks = document.querySelectorAll('[data-role="assistant"] .thinking-block');
const block = blocks[blocks.length - 1];
const key = block && Object.keys(block).find((name) => name.startsWith('__reactFiber$'));
for (let fiber = key && block[key]; fiber; fiber = fiber.return) {
  const props = fiber.memoizedProps;
  if (props && typeof props.text === 'string') return props.text.length;
}
return null;
"""
# Appends `count` paragraphs of the text to a box as wide as the transcript, each its own
# string, and lays them out: the web view's own cost of showing that much text.
LAY_OUT = r"""
const [paragraphs, count] = arguments;
let box = window.__benchBox;
if (!box) {
  const list = document.querySelector('[data-testid="chat-list"]');
  box = window.__benchBox = document.createElement('div');
  box.className = 'markdown-view';
  box.style.cssText = `position:fixed;left:0;top:0;width:${list.clientWidth}px;height:${list.clientHeight}px;` +
    'overflow:auto;z-index:100000';
  document.body.appendChild(box);
}
for (let i = 0; i < count; i++) {
  const p = document.createElement('p');
  p.textContent = [' ', paragraphs[i % paragraphs.length]].join('').slice(1);
  box.appendChild(p);
}
box.scrollTop = box.scrollHeight;
return box.scrollHeight;
"""


class Started:
    """The program in a fresh home under root, after a short answer with reasoning."""

    def __init__(self, exe, root, service):
        self.processes = []
        self.app = App(exe, root, service.url, self.processes)
        page = self.page = self.app.page
        if not self.app.started or not wait_for(lambda: page.find('[data-testid="ask-bar"]'), 60):
            raise RuntimeError("the application did not start under WebDriver")
        service.answer("warm-up", 0)
        page.type(".composer-textbox", "Warm up." + ENTER)
        if not wait_for(lambda: page.script(ENDED) is True and page.count('[data-role="assistant"]') == 1, 60):
            raise RuntimeError("the warm-up answer did not end")
        time.sleep(3.0)

    def close(self):
        self.app.close()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
            process.wait()


def measured(app, work):
    """Runs work() (true once it ended) while the sampler reads the memory; answers (before,
    peak, 5 s after, seconds) or None when it was given up."""
    sampler = Sampler(app)
    before = sampler.web_rss()
    sampler.start()
    started = time.monotonic()
    try:
        ended = work(lambda: sampler.gave_up is None and time.monotonic() < started + SECONDS)
        took = time.monotonic() - started
        if ended:
            time.sleep(5.0)
    finally:
        sampler.stopped.set()
        sampler.join()
    if not ended:
        why = sampler.gave_up or f"not ended after {SECONDS:.0f} s"
        print(f"given up ({why}); peak {sampler.peak_web / 2**20:.0f} MiB", file=sys.stderr)
        return None
    print(f"program peak {sampler.peak_app / 2**20:.0f} MiB", file=sys.stderr)
    return before, sampler.peak_web, sampler.web_rss(), took


def flood(exe, root, service, name, field, figures):
    """The answer or the reasoning of SIZE one-character pieces."""
    started = Started(exe, root, service)
    page = started.page

    def work(going):
        service.answer(field, SIZE)
        page.type(".composer-textbox", f"Answer {name}." + ENTER)
        while going():
            if service.finished.is_set() and page.script(ENDED, timeout=SECONDS) is True:
                return True
            time.sleep(0.5)
        return False

    try:
        result = measured(started.app, work)
        shown = page.script(SHOWN, timeout=120) if result else None
        held = page.script(HELD_REASONING, timeout=120) if result and field != "content" else SIZE
    finally:
        started.close()
    if result and not isinstance(held, int):
        raise RuntimeError("the page's reasoning could not be read")
    report(name, result, held, figures, f"the answer view holds {shown} characters, the page {held}")
    return result and (result, held)


def layout_reference(exe, root, service, figures):
    """The same text as plain paragraphs in the same program: what laying it out costs."""
    started = Started(exe, root, service)
    page = started.page
    text = period()
    paragraphs = [p + "\n\n" for p in text.split("\n\n") if p]
    count = SIZE // (len(text) // len(paragraphs))

    def work(going):
        added = 0
        while added < count and going():
            batch = min(4000, count - added)
            if not isinstance(page.script(LAY_OUT, paragraphs, batch, timeout=SECONDS), int):
                return False
            added += batch
        return added == count

    try:
        result = measured(started.app, work)
    finally:
        started.close()
    report("layout", result, SIZE, figures, f"{count} paragraphs")
    return result and (result, SIZE)


def report(name, result, held, figures, note):
    """`held`: the characters of the text the page holds (one byte each: the text is ASCII)."""
    if result is None:
        figures[f"{name}_web_peak_per_byte"] = (float("inf"), "-")
        return
    before, peak, settled, took = result
    print(f"{name}: {SIZE / 2**20:.1f} MiB sent, {held / 2**20:.1f} MiB held, {took:.1f} s to the end; "
          f"web process {before / 2**20:.0f} MiB before, peak {peak / 2**20:.0f} MiB, "
          f"{settled / 2**20:.0f} MiB 5 s after; {note}", file=sys.stderr)
    figures[f"{name}_web_peak_mib"] = (peak / 2**20, "-")
    figures[f"{name}_web_peak_per_byte"] = ((peak - before) / held, "-")
    figures[f"{name}_web_settled_per_byte"] = ((settled - before) / held, "-")
    figures[f"{name}_seconds"] = (took, "-")


def main():
    exe = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tovra-ui-memory-")
    service = FloodService()
    figures = {}
    cases = os.environ.get("TOVRA_BENCH_CASES", "answer,layout,reasoning").split(",")
    results = {}
    try:
        for name, field in (("answer", "content"), ("reasoning", "reasoning_content")):
            if name in cases:
                results[name] = flood(exe, f"{work}/{name}", service, name, field, figures)
        if "layout" in cases:
            results["layout"] = layout_reference(exe, f"{work}/layout", service, figures)
        # Each result: ((before, peak, settled, seconds), characters held).
        growth = {name: r[0][1] - r[0][0] for name, r in results.items() if r}
        # The reasoning is not shown: the page holds its text only, up to the back end's limit.
        if "reasoning" in growth:
            figures["reasoning_web_peak_per_byte"] = (growth["reasoning"] / results["reasoning"][1], "<=4")
        # The answer is shown: against the web view's own cost of laying out that text.
        if "answer" in growth and "layout" in growth:
            figures["answer_vs_layout_peak"] = (growth["answer"] / growth["layout"], "<=1.5")
    finally:
        for name, (value, goal) in figures.items():
            print(f"{name} {value:.2f} {goal}", flush=True)
        service.close()
        shutil.rmtree(work, ignore_errors=True)
    print("load: " + open("/proc/loadavg").read().strip(), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
