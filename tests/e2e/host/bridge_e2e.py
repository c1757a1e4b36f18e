#!/usr/bin/env python3
"""The page's bridge in the real window: a command whose argument holds a lone UTF-16 surrogate
(a text cut between the two halves of an emoji) goes through, the lone half stored as U+FFFD.
The page's own script makes the calls, through WebKitWebDriver.

Usage: bridge_e2e.py <tovra executable>   (inside scripts/with-desktop)
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check, wait_for  # noqa: E402

# Runs in the page: save a conversation whose texts end in a lone high or start with a lone low
# surrogate, load it back and hand over what was stored.
ROUND_TRIP = """
const done = arguments[arguments.length - 1];
const bridge = () => window.__TOVRA__;
const started = Date.now();
(function attempt() {
  if (!bridge()) {
    if (Date.now() - started > 20000) return done({error: "no bridge"});
    return setTimeout(attempt, 50);
  }
  const cut = "cut " + String.fromCharCode(0xD83D);
  const alone = String.fromCharCode(0xDE00) + " alone";
  bridge().invoke("save_conversation", {model: "m", messages: [
      {role: "user", content: alone, quoted_text: cut, image_paths: null, thinking_content: null}]})
    .then((saved) => bridge().invoke("load_conversation", {conversationId: saved.conversation_id}))
    .then((messages) => done({ok: messages.map((m) => [m.content, m.quoted_text])}),
          (failure) => done({error: String(failure)}));
})();
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def webdriver(port, method, path, body=None, timeout=120):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", method=method,
                                     data=json.dumps(body).encode() if body is not None else None,
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return json.loads(response.read())["value"]
    except urllib.error.HTTPError as failure:
        return {"error": json.loads(failure.read()).get("value")}


def main():
    exe = os.path.abspath(sys.argv[1])
    check = Check()
    with tempfile.TemporaryDirectory(prefix="tovra-bridge-") as root:
        for name in ("home", "data", "cache", "cwd"):
            os.makedirs(f"{root}/{name}")
        launcher = f"{root}/launch"
        with open(launcher, "w") as f:
            f.write(f"#!/bin/sh\ncd {root}/cwd && '{exe}' \"$@\" 2>{root}/stderr\n")
        os.chmod(launcher, 0o755)
        env = {k: v for k, v in os.environ.items() if not k.startswith("TOVRA_")}
        env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data",
                   XDG_CACHE_HOME=f"{root}/cache", TOVRA_AUTOMATION="1")
        port = free_port()
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, cwd=f"{root}/cwd",
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 10)
            caps = {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": launcher, "args": []}}}}
            session = (webdriver(port, "POST", "/session", caps, timeout=60) or {}).get("sessionId")
            if check(session is not None, "the application starts under WebDriver"):
                webdriver(port, "POST", f"/session/{session}/timeouts", {"script": 60000})
                answer = webdriver(port, "POST", f"/session/{session}/execute/async",
                                   {"script": ROUND_TRIP, "args": []})
                check(answer == {"ok": [["\ufffd alone", "cut \ufffd"]]},
                      f"a lone surrogate reaches the store as U+FFFD (got {answer!r})")
                webdriver(port, "DELETE", f"/session/{session}")
        finally:
            driver.kill()
            driver.wait()
            if check.failures and os.path.exists(f"{root}/stderr"):
                print("stderr of tovra:\n" + open(f"{root}/stderr").read()[-3000:])
    if check.failures:
        print(f"{len(check.failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
