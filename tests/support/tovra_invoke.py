"""Run tovra-invoke (the real setup step on the headless host) from integration tests.

Every run gets a fresh temporary HOME, XDG_DATA_HOME and working directory (unless the test
passes its own Sandbox to reuse them between runs) and an environment built from scratch: only
PATH, the locale and what the test passes in `env` reach the program, so neither a developer's
TOVRA_* settings nor a proxy nor a .env from a parent directory can leak in.

The executable is taken from `binary=`, else $TOVRA_INVOKE, else <repo>/build/tovra-invoke.

    from tovra_invoke import Sandbox
    with Sandbox(env={"TOVRA_API_BASE_URL": base}) as box:
        run = box.invoke("get_model_config", {})
        assert run.ok == {"active": ..., "all": [...]}
        run = box.invoke("ask_ollama", {"message": "hi", "think": False, "onEvent": "$channel"})
        chunks = run.channel_messages()          # messages of the (first) channel, in order
        calls = box.invoke_stdin([{"id": "a", "cmd": "cancel_generation", "args": {}}])
        assert calls.answer("a") == {"ok": None}
        with box.start_stdin() as live:          # calls sent over time
            live.send("s", "ask_ollama", {...})
            live.wait_for(lambda line: line.get("channel") is not None)
            live.send("c", "cancel_generation", {})
            lines = live.finish()
"""

import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
from pathlib import Path

APP_IDENTIFIER = "com.dunmereko.idrevan"
DEFAULT_TIMEOUT = 60


def find_binary(binary=None):
    """An absolute path, since every run has a working directory of its own."""
    chosen = binary or os.environ.get("TOVRA_INVOKE") or (
        Path(__file__).resolve().parents[2] / "build" / "tovra-invoke")
    return os.path.abspath(str(chosen))


def parse_lines(text):
    """The JSON objects of the output, one a line; a line that is not JSON fails the test."""
    lines = []
    for raw in text.splitlines():
        if raw.strip():
            try:
                lines.append(json.loads(raw))
            except json.JSONDecodeError as failure:
                raise AssertionError(f"tovra-invoke printed a line that is not JSON: {raw!r}") from failure
    return lines


def _is_answer(line):
    return "ok" in line or "error" in line


class Run:
    """One finished tovra-invoke process."""

    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.lines = parse_lines(stdout)

    def answers(self, call_id=None):
        return [l for l in self.lines if _is_answer(l) and (call_id is None or l.get("id") == call_id)]

    def answer(self, call_id=None):
        """The one answer line (of the call `call_id` in --stdin mode)."""
        found = self.answers(call_id)
        if len(found) != 1:
            raise AssertionError(f"expected one answer for {call_id!r}, got {found!r}\n"
                                 f"stdout:\n{self.stdout}\nstderr:\n{self.stderr}")
        return found[0]

    @property
    def ok(self):
        """The answer's value; fails the test when the call was rejected."""
        line = self.answer()
        if "ok" not in line:
            raise AssertionError(f"call rejected: {line['error']!r}")
        return line["ok"]

    @property
    def error(self):
        """The rejection text, or None when the call succeeded."""
        return self.answer().get("error")

    def channel_messages(self, channel=None, call_id=None):
        """Messages of one channel in order (the first channel seen when none is named)."""
        lines = [l for l in self.lines if "channel" in l and (call_id is None or l.get("id") == call_id)]
        if channel is None and lines:
            channel = lines[0]["channel"]
        return [l["message"] for l in lines if l["channel"] == channel]

    def events(self, name=None):
        return [l for l in self.lines if "event" in l and (name is None or l["event"] == name)]


class Sandbox:
    """Temporary HOME, XDG_DATA_HOME and working directory shared by the runs made through it."""

    def __init__(self, env=None, binary=None, timeout=DEFAULT_TIMEOUT):
        self.env = dict(env or {})
        self.binary = find_binary(binary)
        self.timeout = timeout
        self.root = Path(tempfile.mkdtemp(prefix="tovra-invoke-"))
        self.home = self.root / "home"
        self.data_home = self.root / "data"
        self.cwd = self.root / "work"
        for path in (self.home, self.data_home, self.cwd):
            path.mkdir()

    @property
    def app_data_dir(self):
        """Where the program keeps tovra.db and images/."""
        return self.data_home / APP_IDENTIFIER

    def write_dotenv(self, text):
        (self.cwd / ".env").write_text(text)

    def environment(self, env=None):
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                "HOME": str(self.home), "XDG_DATA_HOME": str(self.data_home)}
        base.update(self.env)
        base.update(env or {})
        return {key: value for key, value in base.items() if value is not None}

    def _command(self, words, trace_window):
        return [self.binary] + (["--trace-window"] if trace_window else []) + words

    def invoke(self, command, args=None, env=None, trace_window=False, timeout=None):
        """Runs one command; `args` is a dict (or JSON text) where "$channel" means a new channel."""
        text = args if isinstance(args, str) else json.dumps({} if args is None else args)
        done = subprocess.run(self._command([command, text], trace_window), cwd=self.cwd,
                              env=self.environment(env), capture_output=True, text=True,
                              timeout=timeout or self.timeout)
        return Run(done.returncode, done.stdout, done.stderr)

    def invoke_stdin(self, calls, env=None, trace_window=False, timeout=None):
        """Runs the calls of one process in --stdin mode; each call is {"id", "cmd", "args"}."""
        text = "".join(json.dumps(call) + "\n" for call in calls)
        done = subprocess.run(self._command(["--stdin"], trace_window), cwd=self.cwd,
                              env=self.environment(env), input=text, capture_output=True,
                              text=True, timeout=timeout or self.timeout)
        return Run(done.returncode, done.stdout, done.stderr)

    def start_stdin(self, env=None, trace_window=False):
        """A running --stdin process to which calls are sent one at a time."""
        return LiveInvoke(self._command(["--stdin"], trace_window), self.cwd,
                          self.environment(env), self.timeout)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class LiveInvoke:
    """tovra-invoke --stdin with its output read as it comes."""

    def __init__(self, command, cwd, env, timeout):
        self.timeout = timeout
        self.lines = []
        self._queue = queue.Queue()
        self._process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self._process.stdout:
            if raw.strip():
                self._queue.put(json.loads(raw))
        self._queue.put(None)

    def send(self, call_id, command, args=None):
        line = json.dumps({"id": call_id, "cmd": command, "args": {} if args is None else args})
        self._process.stdin.write(line + "\n")
        self._process.stdin.flush()

    def wait_for(self, predicate, timeout=None, include_seen=False):
        """The first output line for which `predicate` holds: a new one, or with `include_seen`
        also one already read (every line read is kept in .lines)."""
        if include_seen:
            for line in self.lines:
                if predicate(line):
                    return line
        while True:
            try:
                line = self._queue.get(timeout=timeout or self.timeout)
            except queue.Empty:
                raise AssertionError(f"no matching line; seen so far: {self.lines!r}") from None
            if line is None:
                raise AssertionError(f"tovra-invoke ended first; seen: {self.lines!r}")
            self.lines.append(line)
            if predicate(line):
                return line

    def wait_for_answer(self, call_id, timeout=None):
        """The answer of `call_id`, also when it was read while waiting for something else."""
        return self.wait_for(lambda l: l.get("id") == call_id and _is_answer(l), timeout,
                             include_seen=True)

    def wait_for_exit(self, timeout=None):
        """The exit status of a process that ends while its input is still open (None when it
        is still running after `timeout`); its standard error goes to .stderr."""
        try:
            self._process.wait(timeout=timeout or self.timeout)
        except subprocess.TimeoutExpired:
            return None
        self.stderr = self._process.stderr.read()
        return self._process.returncode

    def finish(self, timeout=None):
        """Ends the input, waits for the process and returns every output line."""
        self._process.stdin.close()
        self._process.wait(timeout=timeout or self.timeout)
        self._reader.join(timeout=timeout or self.timeout)
        while True:
            line = self._queue.get()
            if line is None:
                break
            self.lines.append(line)
        self.returncode = self._process.returncode
        self.stderr = self._process.stderr.read()
        self._close_pipes()
        return self.lines

    def _close_pipes(self):
        for pipe in (self._process.stdin, self._process.stdout, self._process.stderr):
            if pipe and not pipe.closed:
                pipe.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self._process.poll() is None:
            self._process.kill()
            self._process.wait()
        self._reader.join(timeout=5)
        self._close_pipes()


def invoke(command, args=None, env=None, **options):
    """One command in a sandbox of its own."""
    with Sandbox(env=env, binary=options.pop("binary", None)) as box:
        return box.invoke(command, args, **options)


def invoke_stdin(calls, env=None, **options):
    with Sandbox(env=env, binary=options.pop("binary", None)) as box:
        return box.invoke_stdin(calls, **options)
