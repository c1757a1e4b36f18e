#!/usr/bin/env python3
"""A fake OpenAI-compatible chat service (server-sent events) on 127.0.0.1 for tests.

    fake_openai.py --plan PLAN.json --record REQUESTS.jsonl [--tls CERT.pem KEY.pem]

Prints the port it listens on as the first line of stdout. Each request takes the next entry of
the plan's "responses" (the last one repeats). An entry holds:
  status        HTTP status (default 200)
  body          the answer as text (UTF-8), or body_hex as hex bytes
  pieces        byte counts: the body is written in pieces of these sizes, each its own write
                (the last size repeats); default: the whole body at once
  delay_ms      pause before each piece (default 0)
  stall_headers_ms  pause before the status line is sent
  close_after   bytes of the body after which the connection is cut (no final chunk)
  hold          keep the connection open after the body, until the client goes away
  no_end        send no final chunk and close the connection when the body is done
  repeat        send the body again and again, never ending it, until the client goes away;
                then {"client_left_after_bytes": N} is appended to the record file
With --tls it speaks HTTPS with that certificate and key.
Each request is appended to the record file as one JSON line: method, path, headers (a list of
[name, value] in arrival order), body (text, or body_hex when not UTF-8).
Python 3 standard library only.
"""
import argparse
import http.server
import json
import socket
import sys
import threading
import time

from record_log import append_record


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # quiet
        pass

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def handle_request(self):
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.server.record(self.command, self.path, list(self.headers.raw_items()), body)
        plan = self.server.next_response()
        self.answer(plan)

    def answer(self, plan):
        if plan.get("stall_headers_ms"):
            time.sleep(plan["stall_headers_ms"] / 1000)
        status = plan.get("status", 200)
        if "body_hex" in plan:
            body = bytes.fromhex(plan["body_hex"])
        else:
            body = plan.get("body", "").encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", plan.get("content_type", "text/event-stream"))
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        if plan.get("repeat"):
            return self.repeat(body)
        sizes = plan.get("pieces") or [max(len(body), 1)]
        close_after = plan.get("close_after")
        sent, index = 0, 0
        while sent < len(body):
            size = sizes[min(index, len(sizes) - 1)]
            index += 1
            piece = body[sent:sent + size]
            if close_after is not None and sent + len(piece) > close_after:
                piece = piece[:close_after - sent]
                self.write_chunk(piece)
                return self.cut()
            if plan.get("delay_ms"):
                time.sleep(plan["delay_ms"] / 1000)
            self.write_chunk(piece)
            sent += len(piece)
        if close_after is not None:
            return self.cut()
        if plan.get("hold"):
            return self.hold()
        if plan.get("no_end"):
            return self.cut()
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def repeat(self, body):
        sent = 0
        try:
            while True:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(body), body))
                self.wfile.flush()
                sent += len(body)
        except OSError:
            pass
        self.close_connection = True
        self.server.note({"client_left_after_bytes": sent})

    def write_chunk(self, piece):
        if not piece:
            return
        try:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
        except OSError:
            pass

    def cut(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def hold(self):
        self.connection.settimeout(30)
        try:
            while self.connection.recv(1024):
                pass
        except OSError:
            pass
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, plan, record_path):
        super().__init__(("127.0.0.1", 0), Handler)
        self.responses = plan.get("responses") or [{}]
        self.record_path = record_path
        self.lock = threading.Lock()
        self.count = 0

    def next_response(self):
        with self.lock:
            plan = self.responses[min(self.count, len(self.responses) - 1)]
            self.count += 1
            return plan

    def record(self, method, path, headers, body):
        entry = {"method": method, "path": path, "headers": headers}
        try:
            entry["body"] = body.decode("utf-8")
        except UnicodeDecodeError:
            entry["body_hex"] = body.hex()
        self.note(entry)

    def note(self, entry):
        with self.lock:
            append_record(self.record_path, entry)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plan", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    with open(args.plan, encoding="utf-8") as plan_file:
        plan = json.load(plan_file)
    server = Server(plan, args.record)
    server.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if args.tls:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        # A handshake the client gives up on fails inside accept(), which the server survives.
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
