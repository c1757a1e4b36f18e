"""Runs tovra-invoke against a fresh HOME, XDG_DATA_HOME and working directory, and starts the
fake Ollama service. Shared by the store's integration tests."""

import glob
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

INVOKE = os.environ.get("TOVRA_INVOKE", "tovra-invoke")
SUPPORT = os.environ.get("TOVRA_TEST_SUPPORT",
                         os.path.join(os.path.dirname(__file__), "..", "..", "support"))
sys.path.insert(0, SUPPORT)
from record_log import read_records  # noqa: E402
IDENTIFIER = "com.dunmereko.idrevan"


class Sandbox:
    """Fresh directories for one test; removed afterwards."""

    def __init__(self, base=None):
        self.root = tempfile.mkdtemp(prefix="tovra-store-it-", dir=base)
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.root, "data")
        self.cwd = os.path.join(self.root, "cwd")
        for path in (self.home, self.data_home, self.cwd):
            os.makedirs(path)
        self.app_data = os.path.join(self.data_home, IDENTIFIER)
        self.db_path = os.path.join(self.app_data, "tovra.db")

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self, extra=None):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("TOVRA_") and not key.lower().endswith("_proxy")}
        env.update(HOME=self.home, XDG_DATA_HOME=self.data_home, TOVRA_SUPPORTED_AI_MODELS="m-test",
                   TOVRA_SYSTEM_PROMPT="You are terse.")
        env.update(extra or {})
        return env

    def invoke(self, command, args, timeout=60):
        """One command; returns ("ok", value) or ("error", text)."""
        done = subprocess.run([INVOKE, command, json.dumps(args)], cwd=self.cwd, env=self.env(),
                              capture_output=True, text=True, timeout=timeout)
        if done.returncode != 0:
            raise AssertionError("tovra-invoke failed (%d): %s" % (done.returncode, done.stderr))
        last = json.loads(done.stdout.strip().splitlines()[-1])
        return ("ok", last["ok"]) if "ok" in last else ("error", last["error"])

    def ok(self, command, args):
        kind, value = self.invoke(command, args)
        if kind != "ok":
            raise AssertionError("%s answered the error %r" % (command, value))
        return value

    def invoke_many(self, calls, timeout=120):
        """Calls [(cmd, args)] through --stdin; returns the answer lines by call index."""
        text = "".join(json.dumps({"id": i, "cmd": cmd, "args": args}) + "\n"
                       for i, (cmd, args) in enumerate(calls))
        done = subprocess.run([INVOKE, "--stdin"], input=text, cwd=self.cwd, env=self.env(),
                              capture_output=True, text=True, timeout=timeout)
        if done.returncode != 0:
            raise AssertionError("tovra-invoke failed (%d): %s" % (done.returncode, done.stderr))
        answers = {}
        for line in done.stdout.splitlines():
            record = json.loads(line)
            if "ok" in record or "error" in record:
                answers[record["id"]] = record
        return [answers[i] for i in range(len(calls))]

    def session(self):
        """One tovra-invoke --stdin process for calls made one at a time (the start-up sweep of
        image files has run once it answers its first call)."""
        session = Session(self)
        return session

    def sql(self, statement, params=()):
        with sqlite3.connect(self.db_path) as connection:
            return connection.execute(statement, params).fetchall()

    def images_dir(self):
        return os.path.join(self.app_data, "images")


class Session:
    def __init__(self, box):
        self.process = subprocess.Popen([INVOKE, "--stdin"], cwd=box.cwd, env=box.env(),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        bufsize=1)
        self.next_id = 0

    def call(self, command, args):
        """("ok", value) or ("error", text)."""
        call_id = self.next_id
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": call_id, "cmd": command, "args": args}) + "\n")
        self.process.stdin.flush()
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise AssertionError("tovra-invoke ended before answering " + command)
            record = json.loads(line)
            if record.get("id") == call_id and ("ok" in record or "error" in record):
                return ("ok", record["ok"]) if "ok" in record else ("error", record["error"])

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)
        self.process.stdout.close()


class FakeOllama:
    """fake_ollama.py on `port` with a plan of answers; requests() reads what it received."""

    def __init__(self, root, port, plan=None):
        self.requests_path = os.path.join(root, "ollama-requests.jsonl")
        command = [sys.executable, os.path.join(SUPPORT, "fake_ollama.py"), str(port),
                   "--requests", self.requests_path]
        if plan is not None:
            plan_path = os.path.join(root, "ollama-plan.json")
            with open(plan_path, "w", encoding="utf-8") as plan_file:
                json.dump(plan, plan_file)
            command += ["--plan", plan_path]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening"):
            self.stop()
            raise AssertionError("fake Ollama did not start: %r" % line)
        self.port = int(line.split()[1])

    def requests(self):
        return read_records(self.requests_path)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class StoreTestCase(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)

    def save(self, messages, model="m1"):
        return self.box.ok("save_conversation", {"messages": messages, "model": model})[
            "conversation_id"]

    def titles(self, search):
        return [c["title"] for c in self.box.ok("list_conversations", {"search": search})]

    def all_titles(self):
        return [c["title"] for c in self.box.ok("list_conversations", {})]


def wait_for(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return False


def app_data_files(box):
    return sorted(glob.glob(os.path.join(box.images_dir(), "*")))
