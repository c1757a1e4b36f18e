#!/usr/bin/env python3
"""ask_ollama through tovra-invoke against the fake OpenAI-compatible service."""
import base64
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time
import unittest

INVOKE = os.environ.get("TOVRA_INVOKE", "build/tovra-invoke")
FAKE = os.environ.get("TOVRA_FAKE_OPENAI", "tests/support/fake_openai.py")
sys.path.insert(0, os.path.dirname(os.path.abspath(FAKE)))
from record_log import read_records  # noqa: E402
KEY = "sk-or-v1-test"


def sse(*deltas, done=True):
    lines = ["data: " + json.dumps({"choices": [{"delta": d}]}, ensure_ascii=False) for d in deltas]
    if done:
        lines.append("data: [DONE]")
    return "".join(line + "\n\n" for line in lines)


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class Fake:
    """The fake service with one plan; `requests()` reads what it recorded."""

    def __init__(self, directory, responses, extra=()):
        self.record = os.path.join(directory, "requests.jsonl")
        plan = os.path.join(directory, "plan.json")
        with open(plan, "w", encoding="utf-8") as out:
            json.dump({"responses": responses}, out)
        self.process = subprocess.Popen([sys.executable, FAKE, "--plan", plan, "--record", self.record,
                                         *extra], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def requests(self):
        return read_records(self.record)

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class Session:
    """tovra-invoke --stdin with a fresh HOME, XDG_DATA_HOME and working directory."""

    def __init__(self, root, env):
        for name in ("home", "data", "cwd"):
            os.makedirs(os.path.join(root, name), exist_ok=True)
        clean = {k: v for k, v in os.environ.items()
                 if not k.startswith("TOVRA_") and "proxy" not in k.lower()}
        clean.update(HOME=os.path.join(root, "home"), XDG_DATA_HOME=os.path.join(root, "data"))
        # Where the image store keeps images: the only place attached images are read from.
        self.images = os.path.join(root, "data", "com.dunmereko.idrevan", "images")
        os.makedirs(self.images, exist_ok=True)
        clean.update(env)
        self.process = subprocess.Popen([INVOKE, "--stdin"], cwd=os.path.join(root, "cwd"), env=clean,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.next_id = 0
        self.kept = {}
        self.started = False

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def start(self, cmd, args):
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n")
        self.process.stdin.flush()
        return self.next_id

    def line(self):
        line = self.lines.get(timeout=20)
        assert line is not None, "tovra-invoke ended"
        return line

    def record(self, call_id):
        """The next line of one call; lines of other calls are kept for them."""
        waiting = self.kept.setdefault(call_id, [])
        while not waiting:
            record = json.loads(self.line())
            self.kept.setdefault(record.get("id"), []).append(record)
        return waiting.pop(0)

    def until_answer(self, call_id):
        """Channel message texts (compact JSON, as written) and the answer of one call."""
        messages = []
        while True:
            record = self.record(call_id)
            if "channel" in record:
                messages.append(compact(record["message"]))
            elif "ok" in record or "error" in record:
                return messages, record

    def call(self, cmd, args):
        return self.until_answer(self.start(cmd, args))

    def image(self, name, data):
        """A file in the image store's folder, written once the start-up sweep is over."""
        if not self.started:
            self.call("get_model_config", {})
            self.started = True
        path = os.path.join(self.images, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)
        self.process.stdout.close()


def ask(message="hi", **extra):
    args = {"message": message, "think": False, "onEvent": "$channel"}
    args.update(extra)
    return args


DONE = '{"type":"Done"}'
CANCELLED = '{"type":"Cancelled"}'


def error(kind, message):
    return compact({"type": "Error", "data": {"kind": kind, "message": message}})


class AskOllama(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.fakes, self.sessions = [], []

    def tearDown(self):
        for session in self.sessions:
            session.close()
        for fake in self.fakes:
            fake.close()
        self.tmp.cleanup()

    def fake(self, *responses, extra=()):
        fake = Fake(self.root, list(responses), extra)
        self.fakes.append(fake)
        return fake

    def session(self, fake=None, key=KEY, **env):
        settings = {"TOVRA_SYSTEM_PROMPT": "S", "TOVRA_SUPPORTED_AI_MODELS": "m1, m2"}
        if fake:
            settings["TOVRA_API_BASE_URL"] = "http://127.0.0.1:%d/v1///" % fake.port
        if key is not None:
            settings["TOVRA_API_KEY"] = key
        settings.update(env)
        session = Session(os.path.join(self.root, "s%d" % len(self.sessions)), settings)
        self.sessions.append(session)
        return session

    def test_streams_pieces_and_sends_the_exact_request(self):
        body = sse({"reasoning": "why", "content": "H\u00e9 \"q\"\n"}, {"content": " "})
        fake = self.fake({"body": body, "pieces": [3], "delay_ms": 1})
        messages, answer = self.session(fake).call("ask_ollama", ask("tell", quotedText="sel"))
        self.assertEqual(answer, {"id": 1, "ok": None})
        self.assertEqual(messages, ['{"type":"ThinkingToken","data":"why"}',
                                    '{"type":"Token","data":"H\u00e9 \\"q\\"\\n"}',
                                    '{"type":"Token","data":" "}', DONE])
        [request] = fake.requests()
        self.assertEqual(request["path"], "/v1/chat/completions")
        self.assertEqual(request["body"],
                         '{"model":"m1","messages":[{"role":"system","content":"S"},'
                         '{"role":"user","content":"[Highlighted Text]\\n\\"sel\\"\\n\\n[Request]\\ntell"}],'
                         '"stream":true,"temperature":1.0,"top_p":0.95}')
        named = [h for h in request["headers"] if h[0] not in ("Host", "Accept", "Content-Length")]
        self.assertEqual(named, [["Authorization", "Bearer " + KEY],
                                 ["HTTP-Referer", "https://plenx.idrevan.app"],
                                 ["X-Title", "Idrevan Plenx"],
                                 ["Content-Type", "application/json"]])

    def test_key_missing_or_blank_sends_one_error_and_nothing_else(self):
        fake = self.fake({"body": sse({"content": "x"})})
        for key in (None, " \t "):
            with self.subTest(key=key):
                messages, answer = self.session(fake, key=key).call("ask_ollama", ask())
                self.assertEqual(messages, [error("Other", "API key Required. Use /key to Unlock Plenx")])
                self.assertEqual(answer["ok"], None)
        self.assertEqual(fake.requests(), [])

    def test_status_and_transport_failures_map_to_their_texts(self):
        cases = [
            ({"status": 401}, error("Other", "Authentication failed\nCheck TOVRA_API_KEY and try again.")),
            ({"status": 404}, error("ModelNotFound", "Model not found\nCheck TOVRA_SUPPORTED_AI_MODELS.")),
            ({"status": 429}, error("Other", "Rate limited\nOpenRouter rejected this request.")),
            ({"status": 500, "body": "data: [DONE]\n"}, error("Other", "Something went wrong\nHTTP 500")),
            # Cut in the middle of the answer before any text: a read failure.
            ({"body": sse({"content": "abc"}), "close_after": 10},
             error("Other", "Something went wrong\nCould not reach OpenRouter.")),
            # The body ends without an end marker and without text.
            ({"body": ": keep-alive\n\nevent: x\n\n"},
             error("Other", "Something went wrong\nCould not reach OpenRouter.")),
        ]
        for response, expected in cases:
            with self.subTest(response=response):
                fake = self.fake(response)
                messages, _ = self.session(fake).call("ask_ollama", ask())
                self.assertEqual(messages, [expected])

    def test_unreachable_service_is_not_running(self):
        with socket_closed_port() as port:
            session = self.session(None, TOVRA_API_BASE_URL="http://127.0.0.1:%d/v1" % port)
            messages, _ = session.call("ask_ollama", ask())
        self.assertEqual(messages, [error("NotRunning", "Provider is unreachable\nCheck TOVRA_API_BASE_URL.")])

    def test_tls_failures_are_connection_failures(self):
        """A certificate that does not verify, and a handshake with a server that speaks no TLS."""
        cert, key = os.path.join(self.root, "cert.pem"), os.path.join(self.root, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-days", "1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        self_signed = self.fake({"body": sse({"content": "never"})}, extra=("--tls", cert, key))
        plain = self.fake({"body": sse({"content": "never"})})
        unreachable = error("NotRunning", "Provider is unreachable\nCheck TOVRA_API_BASE_URL.")
        for fake in (self_signed, plain):
            with self.subTest(tls=fake is self_signed):
                session = self.session(None, TOVRA_API_BASE_URL="https://127.0.0.1:%d/v1" % fake.port)
                messages, _ = session.call("ask_ollama", ask())
                self.assertEqual(messages, [unreachable])
                self.assertEqual(fake.requests(), [])

    def test_invalid_base_address_fails_without_contacting_anyone(self):
        session = self.session(None, TOVRA_API_BASE_URL="file:///etc")
        messages, _ = session.call("ask_ollama", ask())
        self.assertEqual(messages, [error("Other", "Something went wrong\nCould not reach OpenRouter.")])

    def test_noise_lines_are_skipped_and_a_missing_end_marker_still_ends_with_done(self):
        body = (": ping\n\nevent: message\nid: 7\nData: {\"choices\":[{\"delta\":{\"content\":\"no\"}}]}\n"
                "data:{\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n"
                "data: {\"choices\":[{\"delta\":{\"reasoning\":\"\",\"reasoning_content\":\"r\",\"content\":\"b\"}}]}\n"
                "data: not json\n"
                "data: {\"choices\":[{\"delta\":{\"content\":\"never\"}}]}")  # no line feed: never parsed
        fake = self.fake({"body": body, "pieces": [1]})
        messages, _ = self.session(fake).call("ask_ollama", ask())
        self.assertEqual(messages, ['{"type":"Token","data":"a"}', '{"type":"Token","data":"b"}', DONE])

    def test_context_carries_turns_and_images_between_requests(self):
        fake = self.fake({"body": sse({"content": "one"})}, {"body": sse({"content": "two"})})
        session = self.session(fake)
        image = session.image("a.jpg", b"\xff\xd8\xffjpeg")
        encoded = base64.b64encode(b"\xff\xd8\xffjpeg").decode()
        session.call("ask_ollama", ask("", imagePaths=[image], quotedText="  "))
        session.call("ask_ollama", ask("again", imagePaths=[]))
        first, second = fake.requests()
        image_part = {"type": "image_url", "image_url": {"url": "data:image/jpeg;base64," + encoded}}
        self.assertEqual(json.loads(first["body"])["messages"][1], {"role": "user", "content": [image_part]})
        self.assertEqual(json.loads(second["body"])["messages"], [
            {"role": "system", "content": "S"},
            {"role": "user", "content": [image_part]},
            {"role": "assistant", "content": "one"},
            {"role": "user", "content": "again"}])

    def test_unreadable_image_rejects_and_sends_nothing(self):
        fake = self.fake({"body": sse({"content": "x"})})
        session = self.session(fake)
        good = session.image("good.jpg", b"x")
        outside = os.path.join(self.root, "outside.jpg")
        with open(outside, "wb") as out:
            out.write(b"x")
        os.symlink(outside, os.path.join(session.images, "link.jpg"))
        cases = [
            (os.path.join(session.images, "missing.jpg"), "No such file or directory"),
            ("/etc/passwd", "path is outside the images directory"),
            (outside, "path is outside the images directory"),
            (os.path.join(session.images, "link.jpg"), "path is outside the images directory"),
            (os.path.join(session.images, "..", "..", "..", "..", "outside.jpg"),
             "path is outside the images directory"),
        ]
        for path, reason in cases:
            with self.subTest(path=path):
                messages, answer = session.call("ask_ollama", ask(imagePaths=[good, path, good]))
                self.assertEqual(messages, [])
                self.assertEqual(answer["error"], "failed to read image %s: %s" % (path, reason))
        self.assertEqual(fake.requests(), [])

    def test_mistyped_think_is_rejected_before_anything_is_sent(self):
        fake = self.fake({"body": sse({"content": "x"})})
        session = self.session(fake)
        for args in ({"message": "m", "onEvent": "$channel"}, ask(think="yes")):
            messages, answer = session.call("ask_ollama", args)
            self.assertEqual(messages, [])
            self.assertIn("think", answer["error"])
        self.assertEqual(fake.requests(), [])

    def test_cancel_while_streaming_keeps_the_partial_answer(self):
        fake = self.fake({"body": sse({"content": "part"}, done=False), "hold": True},
                         {"body": sse({"content": "ok"})})
        session = self.session(fake)
        call = session.start("ask_ollama", ask("first"))
        self.assertEqual(session.record(call)["message"], {"type": "Token", "data": "part"})
        session.call("cancel_generation", {})
        messages, answer = session.until_answer(call)
        self.assertEqual(messages, [CANCELLED])
        session.call("ask_ollama", ask("second"))
        context = json.loads(fake.requests()[1]["body"])["messages"]
        self.assertEqual([m["content"] for m in context], ["S", "first", "part", "second"])
        # A second cancel finds nothing to cancel.
        self.assertEqual(session.call("cancel_generation", {})[1]["ok"], None)

    def test_endless_reasoning_stops_at_its_limit_and_the_service_is_cut_off(self):
        piece = "r" * 65536
        fake = self.fake({"body": sse({"reasoning": piece}, done=False), "repeat": True},
                         {"body": sse({"content": "ok"})})
        session = self.session(fake)
        call = session.start("ask_ollama", ask())
        thinking, last = 0, None
        while last is None:
            record = session.record(call)
            if "channel" not in record:
                self.fail("answered before its last chunk: %r" % record)
            message = record["message"]
            if message["type"] != "ThinkingToken":
                last = message
                break
            self.assertEqual(message["data"], piece)
            thinking += len(piece)
            self.assertLessEqual(thinking, 16 << 20, "reasoning went past its limit")
        self.assertEqual(compact(last), error("Other", "Reasoning too large\nThe reasoning passed 16 MiB."))
        self.assertEqual(thinking, 16 << 20)
        self.assertEqual(session.record(call), {"id": call, "ok": None})
        deadline = time.monotonic() + 10
        while not any("client_left_after_bytes" in r for r in fake.requests()):
            self.assertLess(time.monotonic(), deadline, "the service was never cut off")
            time.sleep(0.05)
        # Nothing of the reasoning went into the context; the next question is answered.
        messages, _ = session.call("ask_ollama", ask("next"))
        self.assertEqual(messages, ['{"type":"Token","data":"ok"}', DONE])
        context = json.loads(fake.requests()[-1]["body"])["messages"]
        self.assertEqual([m["content"] for m in context], ["S", "next"])

    def test_cancel_while_waiting_for_headers_ends_with_cancelled(self):
        fake = self.fake({"stall_headers_ms": 15000, "body": sse({"content": "late"})})
        session = self.session(fake)
        call = session.start("ask_ollama", ask())
        while not fake.requests():
            pass
        session.call("cancel_generation", {})
        messages, _ = session.until_answer(call)
        self.assertEqual(messages, [CANCELLED])

    def test_reset_during_an_answer_keeps_its_turn_out_of_the_new_context(self):
        fake = self.fake({"body": sse({"content": "old"}), "stall_headers_ms": 300},
                         {"body": sse({"content": "new"})})
        session = self.session(fake)
        call = session.start("ask_ollama", ask("first"))
        while not fake.requests():
            pass
        session.call("reset_conversation", {})
        self.assertEqual(session.until_answer(call)[0], ['{"type":"Token","data":"old"}', DONE])
        session.call("ask_ollama", ask("second"))
        context = json.loads(fake.requests()[1]["body"])["messages"]
        self.assertEqual([m["content"] for m in context], ["S", "second"])

    def test_a_character_split_between_events_reaches_the_page_once_and_the_context_whole(self):
        # A service that cuts its text by UTF-16 length: the emoji's halves in two events.
        body = ('data: {"choices":[{"delta":{"content":"a\\ud83d"}}]}\n\n'
                'data: {"choices":[{"delta":{"content":"\\ude00b"}}]}\n\n'
                "data: [DONE]\n\n")
        fake = self.fake({"body": body}, {"body": sse({"content": "ok"})})
        session = self.session(fake)
        messages, _ = session.call("ask_ollama", ask("first"))
        self.assertEqual(messages, ['{"type":"Token","data":"a"}',
                                    '{"type":"Token","data":"\U0001F600b"}', DONE])
        session.call("ask_ollama", ask("second"))
        context = json.loads(fake.requests()[1]["body"])["messages"]
        self.assertEqual(context[2], {"role": "assistant", "content": "a\U0001F600b"})

    def test_an_error_event_with_no_end_marker_after_it_ends_the_run_with_its_message(self):
        body = (sse({"content": "part"}, done=False)
                + 'data: {"error":{"message":"Upstream provider failed","code":502}}\n\n')
        fake = self.fake({"body": body}, {"body": sse({"content": "ok"})})
        session = self.session(fake)
        messages, answer = session.call("ask_ollama", ask("first"))
        self.assertEqual(answer["ok"], None)
        self.assertEqual(messages, ['{"type":"Token","data":"part"}',
                                    error("Other", "Something went wrong\nUpstream provider failed")])
        session.call("ask_ollama", ask("second"))
        context = json.loads(fake.requests()[1]["body"])["messages"]
        self.assertEqual([m["content"] for m in context], ["S", "first", "part", "second"])

    def test_deeply_nested_arguments_get_a_clear_error_and_later_calls_go_on(self):
        session = self.session(None)
        deep = "[" * 100000 + "]" * 100000
        session.process.stdin.write('{"id":1,"cmd":"get_model_config","args":{"x":%s}}\n' % deep)
        session.process.stdin.flush()
        self.assertEqual(json.loads(session.line()),
                         {"error": "invalid input line: JSON nested deeper than 512 levels"})
        self.assertEqual(session.call("get_api_key_status", {})[1]["ok"], True)

    def test_settings_commands(self):
        session = self.session(None, key="  sk-x  ", TOVRA_SUPPORTED_AI_MODELS=" , ,")
        self.assertEqual(session.call("get_model_config", {})[1]["ok"],
                         {"active": "google/gemma-4-26b-a4b-it", "all": []})
        self.assertEqual(session.call("get_api_key_status", {})[1]["ok"], True)

    def test_key_command_writes_env_in_the_working_directory(self):
        session = self.session(None, key=None)
        self.assertEqual(session.call("get_api_key_status", {})[1]["ok"], False)
        answer = session.call("set_openrouter_api_key", {"apiKey": "  abc "})[1]
        self.assertEqual(answer["ok"], "OpenRouter API key saved to .env for Idrevan Plenx")
        self.assertEqual(session.call("get_api_key_status", {})[1]["ok"], True)
        env_file = os.path.join(self.root, "s0", "cwd", ".env")
        with open(env_file, encoding="utf-8") as text:
            self.assertEqual(text.read(), "TOVRA_API_KEY=sk-or-v1-abc\n")
        self.assertEqual(os.stat(env_file).st_mode & 0o777, 0o600)


class socket_closed_port:
    """A loopback port that nothing listens on."""

    def __enter__(self):
        import socket
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        return self.sock.getsockname()[1]

    def __exit__(self, *exc):
        self.sock.close()


if __name__ == "__main__":
    unittest.main()
