#!/usr/bin/env python3
"""The executable's start on a desktop: every fatal path it can reach here ends it with exit
status 101 and its one line on standard error, before the web process (and its sandbox) has said
anything; on a Wayland desktop it runs on the X server beside it.

Usage: start_e2e.py <tovra executable>   (inside scripts/with-desktop)
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import Check, main_window, viewable, wait_for  # noqa: E402

NO_HOME = "no home directory: neither XDG_DATA_HOME nor HOME is an absolute path"


def fresh_env(root):
    """A fresh HOME, data and cache directories and working directory under `root`."""
    for name in ("home", "data", "cache", "cwd"):
        os.makedirs(os.path.join(root, name), exist_ok=True)
    env = {key: value for key, value in os.environ.items() if not key.startswith("TOVRA_")}
    env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data", XDG_CACHE_HOME=f"{root}/cache")
    env.pop("WAYLAND_DISPLAY", None)
    return env


def data_dir(root):
    return os.path.join(root, "data", "com.dunmereko.idrevan")


def no_display(root, env):
    del env["DISPLAY"]


def unresolvable_data_dir(root, env):
    env.pop("XDG_DATA_HOME")
    env["HOME"] = "relative/home"


def data_dir_is_a_file(root, env):
    with open(data_dir(root), "w") as taken:
        taken.write("not a directory")


def database_is_no_database(root, env):
    os.makedirs(data_dir(root))
    with open(os.path.join(data_dir(root), "tovra.db"), "wb") as junk:
        junk.write(b"this is not an SQLite file" * 100)


FATAL_CASES = [
    ("no X display", no_display,
     "error while building the application: no X display: DISPLAY is not set (on a Wayland "
     "desktop the program needs its X server, Xwayland)"),
    ("unresolvable data directory", unresolvable_data_dir,
     f"failed to resolve app data directory: {NO_HOME}"),
    ("data directory taken by a file", data_dir_is_a_file,
     "failed to initialise SQLite database: Not a directory"),
    ("database that cannot be opened", database_is_no_database,
     "failed to initialise SQLite database: file is not a database"),
]


def run_to_exit(exe, env, cwd):
    try:
        done = subprocess.run([exe], cwd=cwd, env=env, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None, ""
    return done.returncode, done.stderr


def fatal_paths(exe, check):
    for name, arrange, line in FATAL_CASES:
        with tempfile.TemporaryDirectory(prefix="tovra-start-") as root:
            env = fresh_env(root)
            arrange(root, env)
            status, stderr = run_to_exit(exe, env, f"{root}/cwd")
            check(status == 101, f"{name}: exit status 101 (got {status})")
            check(stderr == line + "\n", f"{name}: its one line on standard error (got {stderr!r})")


class Compositor:
    """A headless Wayland compositor, so that WAYLAND_DISPLAY names a live one."""

    def __init__(self, runtime_dir):
        self.socket = f"tovra-wayland-{os.getpid()}"
        self.path = os.path.join(runtime_dir, self.socket)
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.socket}", "--idle-time=0"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def ready(self):
        return wait_for(lambda: os.path.exists(self.path), 10)

    def close(self):
        self.process.terminate()
        self.process.wait()


def wayland_desktop(exe, check):
    if not check(shutil.which("weston") is not None, "weston is installed (scripts/apt.d/host.txt)"):
        return
    compositor = Compositor(os.environ["XDG_RUNTIME_DIR"])
    try:
        if not check(compositor.ready(), "the Wayland compositor is listening"):
            return
        with tempfile.TemporaryDirectory(prefix="tovra-start-") as root:
            env = fresh_env(root)
            env["WAYLAND_DISPLAY"] = compositor.socket
            app = subprocess.Popen([exe], cwd=f"{root}/cwd", env=env, stderr=subprocess.DEVNULL)
            try:
                window = wait_for(lambda: main_window(app.pid), 30)
                check(window is not None, 'with WAYLAND_DISPLAY set the window "main" is an X window')
                check(window is not None and wait_for(lambda: viewable(window), 30),
                      "and the page shows it there")
            finally:
                app.kill()
                app.wait()

            del env["DISPLAY"]
            status, stderr = run_to_exit(exe, env, f"{root}/cwd")
            check(status == 101 and stderr.startswith(
                "error while building the application: no X display: DISPLAY is not set"),
                f"Wayland without an X server: the fatal text, exit 101 (got {status}, {stderr!r})")
    finally:
        compositor.close()


def main():
    exe = sys.argv[1]
    check = Check()
    fatal_paths(exe, check)
    wayland_desktop(exe, check)
    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
