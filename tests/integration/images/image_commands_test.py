"""The image commands and the start-up sweep end to end through tovra-invoke (the real setup
step on the headless host), each test with its own HOME, XDG_DATA_HOME and working directory."""

import base64
import os
import struct
import sys
import unittest
import zlib

sys.path.insert(0, os.environ.get("TOVRA_TEST_SUPPORT",
                                  os.path.join(os.path.dirname(__file__), "..", "..", "support")))
from tovra_invoke import Sandbox  # noqa: E402


def png(width, height, rgb=(200, 120, 40)):
    """A one-colour RGB PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height, 1)) + chunk(b"IEND", b""))


def jpeg_size(data):
    """(width, height) from the baseline frame header of a JPEG."""
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    at = 2
    while at < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker == 0xC0:
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise AssertionError("no baseline frame header")


class ImageCommands(unittest.TestCase):
    """Each test talks to one running tovra-invoke: every start sweeps the images that no stored
    message refers to, so images saved in one run are gone in the next unless referenced."""

    def setUp(self):
        self.box = Sandbox()
        self.images = self.box.app_data_dir / "images"
        self.live = self.box.start_stdin()
        self.calls = 0

    def tearDown(self):
        self.live.finish()
        self.box.close()

    def call(self, command, args):
        self.calls += 1
        call_id = f"c{self.calls}"
        self.live.send(call_id, command, args)
        answer = self.live.wait_for_answer(call_id)
        return {key: value for key, value in answer.items() if key != "id"}

    def save(self, data):
        return self.call("save_image_command",
                         {"imageDataBase64": base64.b64encode(data).decode()})["ok"]

    def test_save_stores_a_bounded_jpeg_and_reports_bad_input(self):
        path = self.save(png(2000, 1000))
        self.assertEqual(os.path.dirname(path), str(self.images))
        with open(path, "rb") as stored:
            self.assertEqual(jpeg_size(stored.read()), (1920, 960))

        small = base64.b64encode(png(4, 4)).decode()
        cases = [
            ({"imageDataBase64": small.rstrip("=")}, "failed to decode base64: "),
            ({"imageDataBase64": "data:image/png;base64," + small}, "failed to decode base64: "),
            ({"imageDataBase64": base64.b64encode(b"BM" + b"\0" * 60).decode()},
             "failed to decode image: "),
            ({"imageDataBase64": ""}, "failed to decode image: "),
        ]
        self.assertNotEqual(small, small.rstrip("="), "the fixture must need padding")
        for args, prefix in cases:
            with self.subTest(args=str(args)[:50]):
                error = self.call("save_image_command", args)["error"]
                self.assertTrue(error.startswith(prefix), error)
        missing = self.call("save_image_command", {"image_data_base64": small})
        self.assertIn("imageDataBase64", missing["error"])
        self.assertEqual(os.listdir(self.images), [os.path.basename(path)])

    def test_remove_deletes_stored_images_only(self):
        path = self.save(png(8, 8))
        self.assertEqual(self.call("remove_image_command", {"path": path}), {"ok": None})
        self.assertFalse(os.path.exists(path))
        self.assertEqual(self.call("remove_image_command", {"path": path}), {"ok": None},
                         "an image already gone is no error")
        database = str(self.images / ".." / "tovra.db")
        self.assertEqual(self.call("remove_image_command", {"path": database}),
                         {"error": "path is outside the images directory"})
        self.assertTrue(os.path.exists(database))

    def test_cleanup_command_answers_the_number_removed(self):
        kept = self.save(png(8, 8))
        self.save(png(8, 8))
        self.save(png(8, 8))
        self.assertEqual(self.call("cleanup_orphaned_images_command", {"referencedPaths": [kept]}),
                         {"ok": 2})
        self.assertEqual(os.listdir(self.images), [os.path.basename(kept)])

    def test_start_up_sweep_keeps_referenced_images_only(self):
        referenced = self.save(png(8, 8))
        unreferenced = self.save(png(8, 8))
        message = {"role": "user", "content": "look", "quoted_text": None,
                   "image_paths": [referenced], "thinking_content": None}
        self.assertIn("ok", self.call("save_conversation", {"messages": [message], "model": "m"}))
        (self.images / "sub").mkdir()
        (self.images / "sub" / "inner.jpg").write_bytes(b"jpeg")
        self.live.finish()

        self.live = self.box.start_stdin()  # a new start runs the setup step's pass
        self.call("get_model_config", {})
        self.assertTrue(os.path.exists(referenced))
        self.assertFalse(os.path.exists(unreferenced))
        self.assertTrue((self.images / "sub" / "inner.jpg").exists())


if __name__ == "__main__":
    unittest.main()
