"""tests/support/own-network: the command gets a loopback and a /tmp of its own, its status comes
back, and a machine where no namespace can be made gets a clear refusal."""
import os
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

WRAPPER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "own-network")


def inside(script, env=None):
    return subprocess.run([WRAPPER, sys.executable, "-c", script], capture_output=True, text=True,
                          env=env, timeout=30)


class OwnNetwork(unittest.TestCase):
    def test_a_port_taken_outside_is_free_inside_and_the_reverse(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            result = inside(
                "import socket\n"
                f"s = socket.socket(); s.bind(('127.0.0.1', {port})); s.listen()\n"
                f"print(socket.socket().connect_ex(('127.0.0.1', {port + 1 if port < 65535 else 1})))\n")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertNotEqual(result.stdout.strip(), "0", "nothing from outside is reachable")

    def test_only_a_loopback_that_is_up(self):
        result = subprocess.run([WRAPPER, "ip", "-o", "link"], capture_output=True, text=True,
                                timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        links = [line.split(":")[1].strip() for line in result.stdout.splitlines()]
        self.assertEqual(links, ["lo"])
        self.assertIn("UP", result.stdout)

    def test_its_tmp_is_its_own_and_is_removed_after(self):
        with tempfile.NamedTemporaryFile(dir="/tmp", prefix="own-network-test-") as outside:
            result = inside(
                "import os, sys\n"
                f"print(os.path.exists({outside.name!r}))\n"
                "open('/tmp/made-inside', 'w').close()\n"
                "print(oct(os.stat('/tmp').st_mode & 0o7777))\n"
                "mounts = [line.split() for line in open('/proc/self/mountinfo')]\n"
                "print(os.path.basename([m[3] for m in mounts if m[4] == '/tmp'][-1]))\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        seen, mode, folder = result.stdout.split()
        self.assertEqual((seen, mode), ("False", oct(stat.S_ISVTX | 0o777)))
        self.assertTrue(folder.startswith("own-network."), folder)
        self.assertFalse(os.path.exists(f"/tmp/{folder}"), "removed at the end")

    def test_a_working_directory_under_tmp_is_kept_there_and_left_whole(self):
        with tempfile.TemporaryDirectory(dir="/tmp", prefix="own-network-checkout-") as checkout:
            work = os.path.join(checkout, "build")
            os.mkdir(work)
            with open(os.path.join(work, "marker"), "w") as marker:
                marker.write("kept")
            result = subprocess.run([WRAPPER, sys.executable, "-c",
                                     f"print(open({os.path.join(work, 'marker')!r}).read())"],
                                    capture_output=True, text=True, timeout=30, cwd=work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.strip(), "kept", "found by its path")
            self.assertTrue(os.path.exists(os.path.join(work, "marker")), "left whole after")

    def test_the_commands_status_comes_back(self):
        for status in (0, 3, 101):
            with self.subTest(status=status):
                self.assertEqual(inside(f"raise SystemExit({status})").returncode, status)

    def test_without_namespaces_it_says_so_and_fails(self):
        with tempfile.TemporaryDirectory() as bin_dir:
            refusing = os.path.join(bin_dir, "unshare")
            with open(refusing, "w") as f:
                f.write("#!/bin/sh\necho 'unshare failed: Operation not permitted' >&2\nexit 1\n")
            os.chmod(refusing, 0o755)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
            result = inside("print('ran')", env=env)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "", "the command does not run")
        self.assertIn("own-network: cannot make a network namespace", result.stderr)
        self.assertIn("Operation not permitted", result.stderr)


if __name__ == "__main__":
    unittest.main()
