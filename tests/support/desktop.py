"""Helpers of the end-to-end tests that run on an X desktop (inside scripts/with-desktop):
running a command for its output, waiting for a condition, and reading a window's state."""
import subprocess
import time

TITLE = "Idrevan Plenx"


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def wait_for(predicate, seconds, step=0.05):
    """A hang guard, not a timing: the predicate's value once true, else its last value."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def windows_of(pid):
    return [int(w) for w in run("xdotool", "search", "--pid", str(pid)).split()]


def window_info(window):
    """(viewable, x, y, width, height), or None when the window is gone."""
    out = run("xwininfo", "-id", str(window))
    if "Map State" not in out:
        return None
    fields = dict(line.strip().partition(":")[::2] for line in out.splitlines() if ":" in line)
    return (fields["Map State"].strip() == "IsViewable",
            int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


def viewable(window):
    state = window_info(window)
    return bool(state and state[0])


def main_window(pid):
    """The window "main" of the process, by its title."""
    for window in windows_of(pid):
        if run("xdotool", "getwindowname", str(window)).strip() == TITLE:
            return window
    return None


class Check:
    """Prints each check as it is made and keeps the failed ones."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if not condition:
            self.failures.append(what)
        return condition

    def exit_status(self):
        """The script's exit status: 1 (with the count) when a check failed, else 0."""
        if self.failures:
            print(f"{len(self.failures)} check(s) failed")
            return 1
        return 0
