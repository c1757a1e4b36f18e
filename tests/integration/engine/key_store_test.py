#!/usr/bin/env python3
"""/key through tovra-invoke on the .env arrangements users have: a link, a file in a folder the
user cannot write, a file the user cannot write, no file, a FIFO and a device.

Permissions only bite a user without privileges: as root, each run is made as `nobody`, from a
copy of the executable that `nobody` may run."""
import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

INVOKE = os.environ.get("TOVRA_INVOKE", "build/tovra-invoke")
SAVED = "OpenRouter API key saved to .env for Idrevan Plenx"
KEY_LINE = "TOVRA_API_KEY=sk-or-v1-k\n"
AS_ROOT = os.geteuid() == 0
NOBODY = 65534


class KeyStoreFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        os.chmod(self.root, 0o755)
        self.binary = os.path.join(self.root, "tovra-invoke")
        shutil.copy(INVOKE, self.binary)
        os.chmod(self.binary, 0o755)

    def tearDown(self):
        for top, dirs, _ in os.walk(self.root):
            for name in dirs:
                os.chmod(os.path.join(top, name), 0o755)  # so that the clean-up can remove them
        self.tmp.cleanup()

    def sandbox(self, name):
        base = os.path.join(self.root, name)
        for part in ("home", "data", "cwd", "elsewhere"):
            os.makedirs(os.path.join(base, part))
        return base

    def set_key(self, base):
        """The answer of set_openrouter_api_key, run as a user without privileges."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "HOME": os.path.join(base, "home"), "XDG_DATA_HOME": os.path.join(base, "data")}
        extra = {}
        if AS_ROOT:
            for top, dirs, files in os.walk(base):
                for entry in [top] + [os.path.join(top, f) for f in files]:
                    os.lchown(entry, NOBODY, NOBODY)
            extra = {"user": NOBODY, "group": NOBODY, "extra_groups": []}
        done = subprocess.run([self.binary, "set_openrouter_api_key", '{"apiKey":"k"}'],
                              cwd=os.path.join(base, "cwd"), env=env, capture_output=True,
                              text=True, timeout=30, **extra)
        [answer] = [json.loads(line) for line in done.stdout.splitlines() if line.strip()]
        return answer

    def test_each_arrangement_is_kept(self):
        def link(base):
            target = os.path.join(base, "elsewhere", "real.env")
            write(target, "A=1\n", 0o644)
            os.symlink("../elsewhere/real.env", os.path.join(base, "cwd", ".env"))
            return target

        def folder_not_writable(base):
            path = write(os.path.join(base, "cwd", ".env"), "A=1\n", 0o644)
            self.closed_folder = os.path.join(base, "cwd")
            return path

        def file_not_writable(base):
            return write(os.path.join(base, "cwd", ".env"), "A=1\n", 0o444)

        def missing(base):
            return os.path.join(base, "cwd", ".env")

        def fifo(base):
            path = os.path.join(base, "cwd", ".env")
            os.mkfifo(path, 0o600)
            return path

        def device(base):
            os.symlink("/dev/zero", os.path.join(base, "cwd", ".env"))
            return "/dev/zero"

        cases = [
            # name, arrangement, answer, file text after, mode after
            ("link", link, {"ok": SAVED}, "A=1\n" + KEY_LINE, 0o644),
            ("folder_not_writable", folder_not_writable, {"ok": SAVED}, "A=1\n" + KEY_LINE, 0o644),
            ("file_not_writable", file_not_writable,
             {"error": "failed to write .env file: Permission denied"}, "A=1\n", 0o444),
            ("missing", missing, {"ok": SAVED}, KEY_LINE, 0o600),
            ("fifo", fifo, {"error": "failed to read .env file: not a regular file"}, None, None),
            ("device", device, {"error": "failed to read .env file: not a regular file"}, None, None),
        ]
        for name, arrange, answer, text, mode in cases:
            with self.subTest(name):
                self.closed_folder = None
                base = self.sandbox(name)
                path = arrange(base)
                inode = os.stat(path).st_ino if os.path.exists(path) else None
                if self.closed_folder:
                    os.chmod(self.closed_folder, 0o555)
                self.assertEqual(self.set_key(base), answer)
                if name == "link":
                    self.assertTrue(os.path.islink(os.path.join(base, "cwd", ".env")))
                if name == "folder_not_writable":
                    self.assertEqual(os.stat(path).st_ino, inode)  # written in place
                if text is not None:
                    with open(path, encoding="utf-8") as written:
                        self.assertEqual(written.read(), text)
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
                folder = os.path.dirname(path) if name != "device" else os.path.join(base, "cwd")
                self.assertEqual([f for f in os.listdir(folder) if ".tmp-" in f], [])


def write(path, text, mode):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    os.chmod(path, mode)
    return path


if __name__ == "__main__":
    unittest.main()
