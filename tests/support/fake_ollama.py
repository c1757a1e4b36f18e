#!/usr/bin/env python3
"""A fake Ollama /api/chat service on 127.0.0.1 (Python standard library only).

Usage: fake_ollama.py PORT [--plan FILE] [--requests FILE]

PORT 0 picks a free port. Once listening it prints "listening PORT" on stdout.

The plan is a JSON list of answers; each POST to /api/chat takes the next one (the last one
repeats). An answer is an object with:
  "status"     HTTP status (default 200)
  "lines"      records to send, each a JSON value (written compactly) or a raw string,
               each followed by a line feed unless "raw" is true
  "raw"        true: the "lines" strings are sent exactly as given, nothing added
  "latin1"     true: each character of a "lines" string is one byte (to send invalid UTF-8)
  "split"      send every chunk in pieces of this many bytes (default: one chunk per line)
  "delay_ms"   pause before each chunk
  "end"        "close" (default: a complete chunked body), "drop" (close the connection
               without ending the body) or "stall" (send nothing more and keep it open)
Without a plan every request gets {"message":{"content":"Fake title"},"done":true}.

Every request is appended to the requests file as one JSON line: {"path":..,"body":..}.
"""

import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from record_log import append_record


class Plan:
    def __init__(self, answers):
        self._answers = answers or [
            {"lines": [{"message": {"content": "Fake title"}, "done": True}]}
        ]
        self._next = 0
        self._lock = threading.Lock()

    def take(self):
        with self._lock:
            answer = self._answers[min(self._next, len(self._answers) - 1)]
            self._next += 1
            return answer


def chunks_of(answer):
    pieces = []
    for line in answer.get("lines", []):
        if answer.get("raw"):
            text = line
        else:
            text = (line if isinstance(line, str) else json.dumps(line, separators=(",", ":"))) + "\n"
        pieces.append(text.encode("latin-1" if answer.get("latin1") else "utf-8"))
    split = answer.get("split")
    if split:
        joined = b"".join(pieces)
        pieces = [joined[i:i + split] for i in range(0, len(joined), split)]
    return pieces


def make_handler(plan, requests_path, requests_lock):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length)
            try:
                body = json.loads(raw.decode("utf-8"))
            except ValueError:
                body = raw.decode("utf-8", "replace")
            if requests_path:
                with requests_lock:
                    append_record(requests_path, {"path": self.path,
                                                  "headers": dict(self.headers.items()),
                                                  "body": body})
            answer = plan.take() if self.path == "/api/chat" else {"status": 404, "lines": []}
            self.send_response(answer.get("status", 200))
            self.send_header("Content-Type", "application/x-ndjson")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                for piece in chunks_of(answer):
                    if answer.get("delay_ms"):
                        time.sleep(answer["delay_ms"] / 1000)
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.flush()
                end = answer.get("end", "close")
                if end == "stall":
                    while self.rfile.read(1):
                        pass
                    return
                if end == "drop":
                    self.close_connection = True
                    return
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

    return Handler


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    port = int(argv[1])
    plan_path = requests_path = None
    rest = argv[2:]
    while rest:
        flag, value, rest = rest[0], rest[1], rest[2:]
        if flag == "--plan":
            plan_path = value
        elif flag == "--requests":
            requests_path = value
        else:
            print("unknown option " + flag, file=sys.stderr)
            return 2
    answers = None
    if plan_path:
        with open(plan_path, encoding="utf-8") as plan_file:
            answers = json.load(plan_file)
    ThreadingHTTPServer.allow_reuse_address = True
    ThreadingHTTPServer.daemon_threads = True
    server = ThreadingHTTPServer(("127.0.0.1", port),
                                 make_handler(Plan(answers), requests_path, threading.Lock()))
    print("listening %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
