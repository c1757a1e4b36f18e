#!/usr/bin/env python3
"""The page's bridge in the real window: a command whose argument holds a lone UTF-16 surrogate
(a text cut between the two halves of an emoji) goes through, the lone half stored as U+FFFD.
The page's own script makes the calls, through WebKitWebDriver.

Usage: bridge_e2e.py <tovra executable>   (inside scripts/with-desktop)
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check  # noqa: E402
from webdriver import launch  # noqa: E402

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


def main():
    exe = os.path.abspath(sys.argv[1])
    check = Check()
    processes = []
    with tempfile.TemporaryDirectory(prefix="tovra-bridge-") as root:
        try:
            page, _ = launch(exe, root, lambda args, **kw: processes.append(
                subprocess.Popen(args, **kw)))
            if check(page.session is not None, "the application starts under WebDriver"):
                answer = page.script_async(ROUND_TRIP)
                check(answer == {"ok": [["\ufffd alone", "cut \ufffd"]]},
                      f"a lone surrogate reaches the store as U+FFFD (got {answer!r})")
                page.call("DELETE", f"/session/{page.session}")
        finally:
            for process in processes:
                process.kill()
                process.wait()
            if check.failures and os.path.exists(f"{root}/stderr"):
                print("stderr of tovra:\n" + open(f"{root}/stderr").read()[-3000:])
    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
