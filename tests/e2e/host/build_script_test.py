#!/usr/bin/env python3
"""scripts/build (the middle of scripts/run) does again only what a change asks for: with nothing
changed it builds neither the page nor configures the native tree again, and leaves the rest to
ninja; a change of the page's sources, settings or locked packages, or a missing page, builds the
page again; a page build that fails is tried again the next time.

Usage: build_script_test.py   (runs scripts/build in a scratch tree, with npm, cmake and ninja
replaced by stand-ins that note their calls)
"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tests" / "support"))
from desktop import Check  # noqa: E402

# The stand-ins note each call as one line of the log; npm writes a page unless told to fail,
# cmake a build tree with the build type it was given.
NPM = """#!/bin/sh
echo "npm $*" >> "$TOVRA_TEST_LOG"
[ -f "$TOVRA_TEST_FAIL" ] && exit 1
mkdir -p dist && echo page > dist/index.html
"""
CMAKE = """#!/bin/sh
echo "cmake" >> "$TOVRA_TEST_LOG"
prev=
for arg; do
  [ "$prev" = -B ] && dir=$arg
  case $arg in -DCMAKE_BUILD_TYPE=*) type=${arg#-DCMAKE_BUILD_TYPE=};; esac
  prev=$arg
done
mkdir -p "$dir" && : > "$dir/build.ninja" && echo "CMAKE_BUILD_TYPE:STRING=$type" > "$dir/CMakeCache.txt"
"""
NINJA = """#!/bin/sh
echo "ninja" >> "$TOVRA_TEST_LOG"
"""


def main():
    check = Check()
    with tempfile.TemporaryDirectory(prefix="tovra-build-script-") as scratch:
        tree = Path(scratch) / "tree"
        (tree / "scripts").mkdir(parents=True)
        shutil.copy(ROOT / "scripts" / "build", tree / "scripts" / "build")
        ui = tree / "ui"
        for name, text in {"package.json": "{}", "package-lock.json": "{}", "src/main.tsx": "one",
                           "tests/a.test.ts": "test", "node_modules/dep/index.js": "dep"}.items():
            (ui / name).parent.mkdir(parents=True, exist_ok=True)
            (ui / name).write_text(text)
        tools = Path(scratch) / "bin"
        tools.mkdir()
        for name, text in {"npm": NPM, "cmake": CMAKE, "ninja": NINJA}.items():
            (tools / name).write_text(text)
            (tools / name).chmod(0o755)
        log = Path(scratch) / "log"
        fail = Path(scratch) / "fail"
        env = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}", TOVRA_TEST_LOG=str(log),
                   TOVRA_TEST_FAIL=str(fail), TOVRA_BUILD_DIR=str(Path(scratch) / "build"))
        env.pop("CMAKE_BUILD_TYPE", None)

        def build(**extra):
            log.write_text("")
            done = subprocess.run([str(tree / "scripts" / "build")], env=dict(env, **extra),
                                  capture_output=True, text=True)
            calls = [line.split()[0] for line in log.read_text().splitlines()]
            return done.returncode, calls

        # (what happens first, environment, the exit status and the calls it must make)
        steps = [
            ("a first build", None, {}, 0, ["npm", "cmake", "ninja"]),
            ("nothing changed", None, {}, 0, ["ninja"]),
            ("again nothing changed", None, {}, 0, ["ninja"]),
            ("a test changed", lambda: (ui / "tests/a.test.ts").write_text("other"), {}, 0, ["ninja"]),
            ("an installed package changed", lambda: (ui / "node_modules/dep/index.js").write_text("x"),
             {}, 0, ["ninja"]),
            ("a source changed", lambda: (ui / "src/main.tsx").write_text("two"), {}, 0, ["npm", "ninja"]),
            ("a source added", lambda: (ui / "src/new.ts").write_text("new"), {}, 0, ["npm", "ninja"]),
            ("the lock changed", lambda: (ui / "package-lock.json").write_text('{"v": 2}'), {}, 0,
             ["npm", "ninja"]),
            ("the page removed", lambda: shutil.rmtree(ui / "dist"), {}, 0, ["npm", "ninja"]),
            ("another build type", None, {"CMAKE_BUILD_TYPE": "Debug"}, 0, ["cmake", "ninja"]),
            ("the same build type again", None, {"CMAKE_BUILD_TYPE": "Debug"}, 0, ["ninja"]),
            ("a page build that fails", lambda: ((ui / "src/main.tsx").write_text("three"), fail.touch()),
             {"CMAKE_BUILD_TYPE": "Debug"}, 1, ["npm"]),
            ("the next build after it", fail.unlink, {"CMAKE_BUILD_TYPE": "Debug"}, 0, ["npm", "ninja"]),
        ]
        for what, change, extra, status, expected in steps:
            if change:
                change()
            got_status, calls = build(**extra)
            check(got_status == status and calls == expected,
                  f"{what}: {' '.join(expected) or 'nothing'} (got {' '.join(calls) or 'nothing'}, status {got_status})")

    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
