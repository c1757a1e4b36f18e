"""A chat service on 127.0.0.1 that answers every request with the pieces it was given, one
server-sent event each, a fixed pause apart, and keeps the wall-clock time each piece left.

    service = PacedService()                 # serves at once on service.url
    service.answer(pieces, interval_s=0.002)  # what the next request gets; hold=True keeps
                                             # it open after the pieces until the client leaves
    ... service.sent_at[-1] ... service.close()
"""
import http.server
import json
import socket
import threading
import time


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # quiet
        pass

    def do_POST(self):
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        service = self.server.service
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        service.started.set()
        start = time.perf_counter()
        try:
            for i, event in enumerate(service.events):
                # Paced against the start, so a late write does not delay every later one.
                delay = start + i * service.interval_s - time.perf_counter()
                if delay > 0:
                    time.sleep(delay)
                self.wfile.write(b"%x\r\n%s\r\n" % (len(event), event))
                self.wfile.flush()
                service.sent_at.append(time.time())
            service.finished.set()
            # A held answer stays open, a comment now and then, until the client goes away.
            held = time.monotonic()
            while service.hold and time.monotonic() - held < 120:
                time.sleep(0.1)
                self.wfile.write(b"%x\r\n%s\r\n" % (len(b": held\n\n"), b": held\n\n"))
                self.wfile.flush()
            end = b"data: [DONE]\n\n"
            self.wfile.write(b"%x\r\n%s\r\n0\r\n\r\n" % (len(end), end))
            self.wfile.flush()
        except OSError:
            pass
        service.finished.set()


class PacedService:
    def __init__(self):
        self.answer([], 0)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.server.daemon_threads = True
        self.server.service = self
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/v1"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def answer(self, pieces, interval_s, hold=False):
        self.events = [("data: " + json.dumps({"choices": [{"delta": {"content": p}}]}) + "\n\n")
                       .encode() for p in pieces]
        self.interval_s = interval_s
        self.hold = hold
        self.sent_at = []
        self.started = threading.Event()
        self.finished = threading.Event()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
