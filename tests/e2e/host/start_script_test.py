#!/usr/bin/env python3
"""scripts/start (the end of scripts/run) with no X display: it starts a desktop of its own, says
which display that is and how to take a screenshot of it, and the command it gives works.

Usage: start_script_test.py   (no display needed; it makes its own)
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]

# Stands in for the application: notes the display it was given and waits to be told to end.
# The note is renamed into place whole, so that the test never reads it half written.
STUB = """#!/bin/sh
echo "$DISPLAY" > "$TOVRA_STUB_DIR/display.new" && mv "$TOVRA_STUB_DIR/display.new" "$TOVRA_STUB_DIR/display"
while [ ! -f "$TOVRA_STUB_DIR/stop" ]; do sleep 0.05; done
"""


def main():
    failures = []

    def check(condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="tovra-start-script-") as root:
        stub = Path(root) / "tovra"
        stub.write_text(STUB)
        stub.chmod(0o755)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(TOVRA_BUILD_DIR=root, TOVRA_STUB_DIR=root)
        start = subprocess.Popen([str(ROOT / "scripts" / "start")], env=env, cwd=root,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            said = [start.stdout.readline(), start.stdout.readline()]
            print("".join(said), end="")
            named = re.search(r"Xvfb on (:\d+)", said[0])
            check(named is not None, "it says which display it started")
            command = re.search(r"look at it: (DISPLAY=:\d+ import -window root \S+)", said[1])
            check(command is not None, "and the command that takes a screenshot of it")
            deadline = time.monotonic() + 30
            while not (Path(root) / "display").exists() and time.monotonic() < deadline:
                time.sleep(0.05)
            given = (Path(root) / "display").read_text().strip() if named else None
            check(named is not None and given == named.group(1),
                  f"the application runs on that display (it got {given!r})")
            if command:
                words = shlex.split(command.group(1))
                shot_env = dict(env, DISPLAY=words[0].split("=", 1)[1])
                done = subprocess.run(words[1:], cwd=root, env=shot_env, capture_output=True)
                shot = Path(root) / words[-1]
                check(done.returncode == 0 and shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n",
                      "the screenshot command it gives takes a picture of the display")
        finally:
            (Path(root) / "stop").touch()
            try:
                status = start.wait(timeout=30)
            except subprocess.TimeoutExpired:
                start.kill()
                status = start.wait()
            check(status == 0, f"it ends with the application (status {status})")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
