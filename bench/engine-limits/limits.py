#!/usr/bin/env python3
"""Memory and cancel figures of the engine against services that never stop (see ./run).

Each scenario starts tovra-invoke --stdin with a fresh HOME, XDG_DATA_HOME and working directory,
measures its resident memory before the request (VmRSS once set up) and at its peak (VmHWM), and
gives up on a process past 2 GiB or 20 s, which then counts as unbounded."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

CAP_BYTES = 2 << 30
CAP_SECONDS = 20.0
MIB = 1 << 20


def chunk(data):
    return b"%x\r\n%s\r\n" % (len(data), data)


class Service:
    """An HTTP/1.1 service on 127.0.0.1 that answers every request with `body()`, a generator of
    byte pieces sent as chunks until it ends or the client goes away."""

    def __init__(self, body, port=0):
        self.body = body
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def serve(self, connection):
        with connection:
            request = b""
            while b"\r\n\r\n" not in request:
                data = connection.recv(65536)
                if not data:
                    return
                request += data
            head, _, rest = request.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            while len(rest) < length:
                rest += connection.recv(65536)
            try:
                connection.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                for piece in self.body():
                    connection.sendall(chunk(piece))
                connection.sendall(b"0\r\n\r\n")
            except OSError:
                pass

    def close(self):
        self.listener.close()


def endless_line(rate=None):
    """One line that never ends; at full speed, or `rate` bytes a second."""
    def body():
        piece = b"data: {\"choices\":[{\"delta\":{\"content\":\"" + b"x" * (256 << 10)
        yield piece[:64]
        start = time.monotonic()
        sent = 0
        while True:
            if rate:
                ahead = sent / rate - (time.monotonic() - start)
                if ahead > 0:
                    time.sleep(ahead)
            yield piece[64:]
            sent += len(piece) - 64
    return body


def endless_events():
    """Answer pieces of 64 KiB, one event each, for ever."""
    def body():
        event = b"data: " + json.dumps({"choices": [{"delta": {"content": "y" * (64 << 10)}}]}).encode() + b"\n\n"
        events = event * 16
        while True:
            yield events
    return body


def endless_reasoning():
    """Reasoning pieces of 64 KiB, one event each, for ever, and never a piece of the answer."""
    def body():
        event = b"data: " + json.dumps({"choices": [{"delta": {"reasoning": "z" * (64 << 10)}}]}).encode() + b"\n\n"
        events = event * 16
        while True:
            yield events
    return body


def endless_member_lines():
    """Lines of 15 MB, each one object of 1.2 million members and no "choices", for ever."""
    def body():
        line = b"data: {" + b",".join(b'"k%d":0' % i for i in range(1200000)) + b"}\n\n"
        while True:
            yield line
    return body


def endless_title():
    """Title records that never stop."""
    def body():
        record = json.dumps({"message": {"content": "word " * 2000}}).encode() + b"\n"
        records = record * 32
        while True:
            yield records
    return body


def memory_of(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


class Invoke:
    """tovra-invoke --stdin; its output is read in big blocks so that it never waits on us."""

    def __init__(self, binary, env):
        self.root = tempfile.mkdtemp(prefix="tovra-limits-")
        for name in ("home", "data", "cwd"):
            os.makedirs(os.path.join(self.root, name))
        full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                "HOME": os.path.join(self.root, "home"),
                "XDG_DATA_HOME": os.path.join(self.root, "data"),
                "TOVRA_API_KEY": "sk-or-v1-bench", "TOVRA_SYSTEM_PROMPT": "S"}
        full.update(env)
        self.process = subprocess.Popen([binary, "--stdin"], cwd=os.path.join(self.root, "cwd"),
                                        env=full, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lock = threading.Condition()
        self.tail = b""
        self.seen = {}  # marker -> time first seen
        self.received = 0  # bytes of output, channel messages included
        self.markers = []
        threading.Thread(target=self.read, daemon=True).start()

    def watch(self, *markers):
        with self.lock:
            self.markers.extend(markers)

    def read(self):
        fd = self.process.stdout.fileno()
        while True:
            data = os.read(fd, 4 << 20)
            now = time.monotonic()
            with self.lock:
                if not data:
                    self.seen["<end>"] = now
                    self.lock.notify_all()
                    return
                self.received += len(data)
                window = self.tail + data
                for marker in self.markers:
                    if marker not in self.seen and marker in window:
                        self.seen[marker] = now
                self.tail = window[-4096:]
                self.lock.notify_all()

    def send(self, call_id, cmd, args):
        self.process.stdin.write((json.dumps({"id": call_id, "cmd": cmd, "args": args}) + "\n").encode())
        self.process.stdin.flush()
        return time.monotonic()

    def wait_for(self, marker, deadline):
        """Time the marker was seen, or None when the deadline or the memory cap came first."""
        with self.lock:
            while marker not in self.seen:
                if time.monotonic() > deadline or memory_of(self.process.pid, "VmRSS") > CAP_BYTES:
                    return None
                self.lock.wait(0.05)
            return self.seen[marker]

    def rss(self):
        return memory_of(self.process.pid, "VmRSS")

    def peak(self):
        return memory_of(self.process.pid, "VmHWM")

    def close(self):
        self.process.kill()
        self.process.wait()
        subprocess.run(["rm", "-rf", self.root])


def ready(invoke):
    invoke.watch(b'"id":"ready"')
    invoke.send("ready", "get_model_config", {})
    invoke.wait_for(b'"id":"ready"', time.monotonic() + 10)
    return invoke.rss()


def ask(invoke):
    return invoke.send("ask", "ask_ollama", {"message": "m", "think": False, "onEvent": "$channel"})


def limit_scenario(binary, body, marker):
    """Peak growth over the set-up memory, the time until the run ended by itself and the MiB of
    output (what the page would have been sent) until then or until the scenario gave up."""
    service = Service(body)
    invoke = Invoke(binary, {"TOVRA_API_BASE_URL": "http://127.0.0.1:%d/v1" % service.port})
    try:
        base = ready(invoke)
        invoke.watch(marker)
        start = ask(invoke)
        ended = invoke.wait_for(marker, start + CAP_SECONDS)
        return ((invoke.peak() - base) / MIB, None if ended is None else ended - start,
                invoke.received / MIB)
    finally:
        invoke.close()
        service.close()


def cancel_scenario(binary, body, after):
    """Milliseconds from cancel_generation to the Cancelled chunk and to the cancel's answer."""
    service = Service(body)
    invoke = Invoke(binary, {"TOVRA_API_BASE_URL": "http://127.0.0.1:%d/v1" % service.port})
    try:
        ready(invoke)
        invoke.watch(b'"type":"Cancelled"', b'"id":"cancel","ok":null')
        ask(invoke)
        time.sleep(after)
        sent = invoke.send("cancel", "cancel_generation", {})
        cancelled = invoke.wait_for(b'"type":"Cancelled"', sent + CAP_SECONDS)
        answered = invoke.wait_for(b'"id":"cancel","ok":null', sent + CAP_SECONDS)
        ms = lambda at: None if at is None else (at - sent) * 1000
        return ms(cancelled), ms(answered)
    finally:
        invoke.close()
        service.close()


def title_scenario(binary):
    service = Service(endless_title(), port=11434)
    invoke = Invoke(binary, {})
    try:
        base = ready(invoke)
        invoke.watch(b'"id":"title","ok":null')
        start = invoke.send("title", "generate_title", {
            "conversationId": "00000000-0000-4000-8000-000000000000",
            "messages": [{"role": "user", "content": "hello", "quoted_text": None,
                          "image_paths": None, "thinking_content": None}]})
        ended = invoke.wait_for(b'"id":"title","ok":null', start + CAP_SECONDS)
        return (invoke.peak() - base) / MIB, None if ended is None else ended - start
    finally:
        invoke.close()
        service.close()


def show(value, unit):
    return "unbounded" if value is None else "%.*f%s" % (1 if unit == "s" else 0, value, unit)


def main():
    binary = sys.argv[1]
    rows = []
    line_peak, line_end, _ = limit_scenario(binary, endless_line(), b'"id":"ask","ok":null')
    rows.append(("endless_line_peak_growth_mib", "%.0f" % line_peak, "at most 64"))
    rows.append(("endless_line_ends_after", show(line_end, "s"), "ends"))
    events_peak, events_end, _ = limit_scenario(binary, endless_events(), b'"id":"ask","ok":null')
    rows.append(("endless_answer_peak_growth_mib", "%.0f" % events_peak, "at most 256"))
    rows.append(("endless_answer_ends_after", show(events_end, "s"), "ends"))
    thinking_peak, thinking_end, thinking_sent = limit_scenario(binary, endless_reasoning(),
                                                                b'"id":"ask","ok":null')
    rows.append(("endless_reasoning_peak_growth_mib", "%.0f" % thinking_peak, "at most 64"))
    rows.append(("endless_reasoning_sent_to_page_mib", "%.0f" % thinking_sent, "at most 17"))
    rows.append(("endless_reasoning_ends_after", show(thinking_end, "s"), "ends"))
    title_peak, title_end = title_scenario(binary)
    rows.append(("endless_title_peak_growth_mib", "%.0f" % title_peak, "at most 32"))
    rows.append(("endless_title_ends_after", show(title_end, "s"), "ends"))
    for name, body, after in (("flood", endless_events(), 0.3),
                              ("long_line", endless_line(rate=8 * MIB), 1.5),
                              ("member_lines", endless_member_lines(), 2.0)):
        cancelled, answered = cancel_scenario(binary, body, after)
        rows.append(("cancel_%s_to_cancelled_ms" % name, show(cancelled, ""), "at most 100"))
        rows.append(("cancel_%s_answered_ms" % name, show(answered, ""), "at most 100"))
    for row in rows:
        print(" ".join(row))


if __name__ == "__main__":
    main()
