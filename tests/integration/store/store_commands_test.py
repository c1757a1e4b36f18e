"""The history commands end to end through tovra-invoke against a temporary data directory."""

import os
import signal
import sqlite3
import subprocess
import json
import unittest
import uuid

from harness import INVOKE, Sandbox, StoreTestCase


def user(content, **extra):
    return dict(role="user", content=content, **extra)


def assistant(content, **extra):
    return dict(role="assistant", content=content, **extra)


class SearchAndTitles(StoreTestCase):
    def test_search_matches_the_text_literally(self):
        for title in ["50% off", "500 items", "a_b test", "axb test", "back\\slash",
                      "backslash", "bar foo", "barfoo", "hello world", "Ünïcode"]:
            self.save([user(title)])
        everything = sorted(self.all_titles())
        cases = [
            ("50%", ["50% off"]),
            ("a_b", ["a_b test"]),
            ("\\", ["back\\slash"]),
            (" foo", ["bar foo"]),
            ("HELLO", ["hello world"]),
            ("ünïcode", []),  # case folding is ASCII only
            ("nothing like it", []),
        ]
        for search, expected in cases:
            with self.subTest(search=search):
                self.assertEqual(sorted(self.titles(search)), expected)
        for args in [{}, {"search": None}, {"search": ""}, {"search": "   "},
                     {"search": "\t\u00a0"}]:
            with self.subTest(args=args):
                listed = self.box.ok("list_conversations", args)
                self.assertEqual(sorted(c["title"] for c in listed), everything)

    def test_title_comes_from_the_first_user_message(self):
        cases = [
            ([user("x" * 50)], "x" * 50),
            ([user("y" * 51)], "y" * 50 + "..."),
            ([user("\u00e9" * 50 + "z")], "\u00e9" * 50 + "..."),
            ([user("\u4e2d" * 30)], "\u4e2d" * 30),
            ([user("  \n ")], ""),
            ([assistant("hello"), user("  first question  ")], "first question"),
            ([assistant("only an answer"), dict(role="User", content="not lower case")], None),
            ([], None),
        ]
        for messages, title in cases:
            with self.subTest(messages=messages):
                conversation = self.save(messages)
                stored = self.box.sql("SELECT title FROM conversations WHERE id = ?",
                                      (conversation,))
                self.assertEqual(stored, [(title,)])

    def test_a_saved_conversation_lists_newest_first_with_its_count(self):
        first = self.save([user("one"), assistant("two"), user("three")])
        second = self.save([])
        listed = self.box.ok("list_conversations", {})
        self.assertEqual([c["id"] for c in listed], [second, first])
        self.assertEqual(list(listed[0].keys()),
                         ["id", "title", "model", "updated_at", "message_count"])
        self.assertEqual((listed[0]["title"], listed[0]["message_count"]), (None, 0))
        self.assertEqual(listed[1]["message_count"], 3)
        # Appending a message brings a conversation back to the top.
        self.assertIsNone(self.box.ok("persist_message", {
            "conversationId": first, "role": "user", "content": "four"}))
        self.assertEqual([c["id"] for c in self.box.ok("list_conversations", {})],
                         [first, second])


class SavingAndLoading(StoreTestCase):
    def test_batch_rows_share_one_instant_and_load_in_order(self):
        conversation = self.save([
            user("q", quoted_text="sel", image_paths=[]),
            assistant("a", thinking_content="hmm", image_paths=["/x/\\y.jpg"]),
            user("q2"),
        ])
        loaded = self.box.ok("load_conversation", {"conversationId": conversation})
        self.assertEqual([m["content"] for m in loaded], ["q", "a", "q2"])
        self.assertEqual(list(loaded[0].keys()), ["id", "role", "content", "quoted_text",
                                                  "image_paths", "thinking_content",
                                                  "created_at"])
        self.assertEqual((loaded[0]["quoted_text"], loaded[0]["image_paths"]), ("sel", None))
        self.assertEqual((loaded[1]["thinking_content"], loaded[1]["image_paths"]),
                         ("hmm", '["/x/\\\\y.jpg"]'))
        self.assertEqual(len({m["created_at"] for m in loaded}), 1)
        updated = self.box.sql("SELECT updated_at FROM conversations")[0][0]
        self.assertEqual(updated, loaded[0]["created_at"])

    def test_a_failing_batch_keeps_the_conversation_without_messages(self):
        self.save([])  # creates the file
        self.box.sql("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.content = 'boom' "
                     "BEGIN SELECT RAISE(ABORT, 'boom refused'); END")
        answer = self.box.invoke("save_conversation", {
            "messages": [user("fine"), assistant("boom"), user("after")], "model": "m"})
        self.assertEqual(answer, ("error", "boom refused"))
        self.assertEqual(self.box.sql("SELECT count(*) FROM messages"), [(0,)])
        counts = [c["message_count"] for c in self.box.ok("list_conversations", {})]
        self.assertEqual(counts, [0, 0])

    def test_messages_persisted_in_one_burst_load_in_arrival_order(self):
        conversation = self.save([])
        calls = [("persist_message", {"conversationId": conversation,
                                      "role": "user" if i % 2 == 0 else "assistant",
                                      "content": str(i), "imagePaths": [],
                                      "quotedText": None})
                 for i in range(200)]
        for answer in self.box.invoke_many(calls):
            self.assertEqual(answer.get("ok", "missing"), None)
        loaded = self.box.ok("load_conversation", {"conversationId": conversation})
        self.assertEqual([m["content"] for m in loaded], [str(i) for i in range(200)])
        self.assertTrue(all(m["image_paths"] is None for m in loaded))
        # Messages that land in one millisecond still load in the order they arrived.
        self.box.sql("UPDATE messages SET created_at = 7")
        loaded = self.box.ok("load_conversation", {"conversationId": conversation})
        self.assertEqual([m["content"] for m in loaded], [str(i) for i in range(200)])

    def test_unknown_ids_and_bad_arguments_change_nothing(self):
        conversation = self.save([user("keep me")])
        before = self.box.sql("SELECT * FROM messages ORDER BY id") + \
            self.box.sql("SELECT * FROM conversations")
        cases = [
            ("persist_message", {"conversationId": "no-such", "role": "user", "content": "x"},
             ("error", "FOREIGN KEY constraint failed")),
            ("persist_message", {"conversationId": conversation, "content": "x"}, "error"),
            ("persist_message", {"conversationId": conversation, "role": "user",
                                 "content": "x", "imagePaths": "/a.jpg"}, "error"),
            ("persist_message", {"conversation_id": conversation, "role": "user",
                                 "content": "x"}, "error"),
            ("save_conversation", {"messages": [user("a"), {"role": "user"}], "model": "m"},
             ("error", "invalid args `messages` for command `save_conversation`: "
                       "missing field `content`")),
            ("save_conversation", {"messages": [user("a")]}, "error"),
            ("save_conversation", {"messages": [user("a", image_paths=[3])], "model": "m"},
             "error"),
            ("list_conversations", {"search": 5}, "error"),
            ("load_conversation", {"conversationId": "no-such"}, ("ok", [])),
            ("load_conversation", {}, "error"),
            ("delete_conversation", {"conversationId": "no-such"}, ("ok", None)),
            ("delete_conversation", {"conversationId": None}, "error"),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command, args=args):
                answer = self.box.invoke(command, args)
                if isinstance(expected, tuple):
                    self.assertEqual(answer, expected)
                else:
                    self.assertEqual(answer[0], expected)
                after = self.box.sql("SELECT * FROM messages ORDER BY id") + \
                    self.box.sql("SELECT * FROM conversations")
                self.assertEqual(after, before)


class Deleting(StoreTestCase):
    def image(self, directory, name=None):
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, (name or str(uuid.uuid4())) + ".jpg")
        with open(path, "wb") as image:
            image.write(b"\xff\xd8\xff\xd9")
        return path

    def test_delete_removes_rows_then_the_images_inside_the_images_directory(self):
        # One process throughout: its start-up sweep of unreferenced files is over before the
        # files exist, so only the delete can remove them.
        session = self.box.session()
        self.addCleanup(session.close)
        session.call("list_conversations", {})
        first, second = self.image(self.box.images_dir()), self.image(self.box.images_dir())
        outside = self.image(os.path.join(self.box.root, "elsewhere"))
        unparsed = self.image(self.box.images_dir())
        kept_for_other = self.image(self.box.images_dir())
        saved = session.call("save_conversation", {"model": "m", "messages": [
            user("q", image_paths=[first, outside]), assistant("a", image_paths=[second]),
            user("plain")]})[1]
        doomed = saved["conversation_id"]
        other = session.call("save_conversation", {"model": "m", "messages": [
            user("other", image_paths=[kept_for_other])]})[1]["conversation_id"]
        self.assertEqual(session.call("persist_message", {
            "conversationId": doomed, "role": "user", "content": "broken",
            "imagePaths": [unparsed]}), ("ok", None))
        self.box.sql("UPDATE messages SET image_paths = 'not json' WHERE content = 'broken'")

        self.assertEqual(session.call("delete_conversation", {"conversationId": doomed}),
                         ("ok", None))
        self.assertEqual(self.box.sql("SELECT count(*) FROM messages WHERE conversation_id = ?",
                                      (doomed,)), [(0,)])
        listed = session.call("list_conversations", {})[1]
        self.assertEqual([c["id"] for c in listed], [other])
        self.assertFalse(os.path.exists(first))
        self.assertFalse(os.path.exists(second))
        self.assertTrue(os.path.exists(outside))
        self.assertTrue(os.path.exists(unparsed))  # left for the orphan sweep
        self.assertTrue(os.path.exists(kept_for_other))

    def test_files_already_gone_do_not_fail_the_delete(self):
        self.all_titles()
        gone = os.path.join(self.box.images_dir(), str(uuid.uuid4()) + ".jpg")
        doomed = self.save([user("q", image_paths=[gone])])
        self.assertIsNone(self.box.ok("delete_conversation", {"conversationId": doomed}))
        self.assertEqual(self.box.ok("list_conversations", {}), [])


class OpeningTheFile(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)

    def legacy_dir(self, box):
        path = os.path.join(box.home, ".tovra")
        os.makedirs(path, exist_ok=True)
        return path

    def make_legacy(self, box, title):
        """A legacy database whose one conversation lives in its write-ahead log only."""
        legacy = os.path.join(self.legacy_dir(box), "tovra.db")
        snapshot = os.path.join(box.root, "snapshot")
        os.makedirs(snapshot)
        connection = sqlite3.connect(legacy)
        connection.execute("PRAGMA journal_mode=WAL")
        connection.execute("PRAGMA wal_autocheckpoint=0")
        connection.execute("CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT, model "
                           "TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT "
                           "NULL, meta TEXT)")
        connection.execute("INSERT INTO conversations VALUES ('legacy', ?, 'm', 1, 1, NULL)",
                           (title,))
        connection.commit()
        for suffix in ("", "-wal"):
            with open(legacy + suffix, "rb") as source:
                data = source.read()
            with open(os.path.join(snapshot, "f" + suffix), "wb") as copy:
                copy.write(data)
        connection.close()
        for suffix in ("", "-wal"):
            with open(os.path.join(snapshot, "f" + suffix), "rb") as copy:
                data = copy.read()
            with open(legacy + suffix, "wb") as target:
                target.write(data)
        if os.path.exists(legacy + "-shm"):
            os.remove(legacy + "-shm")
        return legacy

    def test_first_start_creates_everything_and_leaves_home_alone(self):
        self.assertEqual(self.box.ok("list_conversations", {}), [])
        self.assertEqual(os.listdir(self.box.home), [])
        names = {row[0] for row in self.box.sql("SELECT name FROM sqlite_master")}
        self.assertLessEqual({"conversations", "messages", "app_config",
                              "idx_messages_conversation", "idx_conversations_updated"}, names)

    def test_only_a_legacy_file_moves_in_with_its_log(self):
        legacy = self.make_legacy(self.box, "from the old place")
        self.assertEqual([c["title"] for c in self.box.ok("list_conversations", {})],
                         ["from the old place"])
        self.assertTrue(os.path.isdir(os.path.dirname(legacy)))
        self.assertFalse(os.path.exists(legacy))
        self.assertFalse(os.path.exists(legacy + "-wal"))

    def test_with_both_files_the_legacy_one_is_left_untouched(self):
        self.box.ok("save_conversation", {"messages": [user("current")], "model": "m"})
        legacy = self.make_legacy(self.box, "old")
        with open(legacy, "rb") as before:
            legacy_bytes = before.read()
        self.assertEqual([c["title"] for c in self.box.ok("list_conversations", {})],
                         ["current"])
        with open(legacy, "rb") as after:
            self.assertEqual(after.read(), legacy_bytes)
        self.assertTrue(os.path.exists(legacy + "-wal"))

    def test_a_legacy_file_on_another_file_system_is_copied_then_deleted(self):
        other = Sandbox(base="/dev/shm") if os.path.isdir("/dev/shm") else None
        if other is None or os.stat(other.root).st_dev == os.stat(self.box.root).st_dev:
            self.skipTest("no second file system for a failing rename")
        self.addCleanup(other.cleanup)
        self.box.home = other.home  # the legacy folder lives where rename cannot reach
        legacy = self.make_legacy(self.box, "copied across")
        self.assertEqual([c["title"] for c in self.box.ok("list_conversations", {})],
                         ["copied across"])
        self.assertFalse(os.path.exists(legacy))
        self.assertFalse(os.path.exists(legacy + "-wal"))

    def test_an_older_file_gets_the_missing_columns(self):
        os.makedirs(self.box.app_data)
        self.box.sql("CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT, model TEXT NOT "
                     "NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, meta TEXT)")
        self.box.sql("CREATE TABLE messages (id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL "
                     "REFERENCES conversations(id) ON DELETE CASCADE, role TEXT NOT NULL, "
                     "content TEXT NOT NULL, quoted_text TEXT, created_at INTEGER NOT NULL)")
        self.box.sql("INSERT INTO conversations VALUES ('c', 'old', 'm', 1, 1, NULL)")
        self.box.sql("INSERT INTO messages VALUES ('m', 'c', 'user', 'hi', NULL, 1)")
        loaded = self.box.ok("load_conversation", {"conversationId": "c"})
        self.assertEqual([(m["content"], m["image_paths"], m["thinking_content"]) for m in loaded],
                         [("hi", None, None)])
        columns = [row[1] for row in self.box.sql("PRAGMA table_info(messages)")]
        self.assertEqual(columns[-2:], ["image_paths", "thinking_content"])

    def test_a_file_that_is_not_a_database_stops_the_start(self):
        os.makedirs(self.box.app_data)
        with open(self.box.db_path, "wb") as garbage:
            garbage.write(b"x" * 4096)
        done = subprocess.run([INVOKE, "list_conversations", "{}"], cwd=self.box.cwd,
                              env=self.box.env(), capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 101)
        self.assertIn("file is not a database", done.stderr)


class Reliability(StoreTestCase):
    def test_a_kill_in_a_burst_of_writes_keeps_every_answered_message(self):
        conversation = self.save([])
        process = subprocess.Popen([INVOKE, "--stdin"], cwd=self.box.cwd, env=self.box.env(),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                   bufsize=1)
        answered = []
        try:
            for i in range(5000):
                process.stdin.write(json.dumps({"id": i, "cmd": "persist_message", "args": {
                    "conversationId": conversation, "role": "user",
                    "content": "message %d" % i}}) + "\n")
            process.stdin.flush()
            while len(answered) < 300:
                record = json.loads(process.stdout.readline())
                if "ok" in record:
                    answered.append("message %d" % record["id"])
        finally:
            process.send_signal(signal.SIGKILL)
            process.wait()
            process.stdout.close()
            try:
                process.stdin.close()
            except BrokenPipeError:
                pass
        self.assertEqual(self.box.sql("PRAGMA integrity_check"), [("ok",)])
        loaded = self.box.ok("load_conversation", {"conversationId": conversation})
        stored = [m["content"] for m in loaded]
        self.assertEqual(stored[:len(answered)], answered)
        self.assertEqual(stored, ["message %d" % i for i in range(len(stored))])


if __name__ == "__main__":
    unittest.main()
