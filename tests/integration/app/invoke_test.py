#!/usr/bin/env python3
"""tovra-invoke through the test helper: answers, events, channels, --stdin overlap, start-up."""
import json
import os
import re
import socket
import sys
import threading
import unittest
from pathlib import Path

sys.path.insert(0, os.environ.get("TOVRA_TEST_SUPPORT", str(Path(__file__).resolve().parents[2] / "support")))
from tovra_invoke import Sandbox  # noqa: E402

SHOW_PAYLOAD = ('{"state":"show","selected_text":null,"window_x":null,"window_y":null,'
                '"screen_bottom_y":null}')


class StallingServer:
    """Accepts connections on 127.0.0.1 and never answers, so a request stays open."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.connections = []
        self.connected = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)
            self.connected.set()

    def close(self):
        self.listener.close()
        for connection in self.connections:
            connection.close()


class SingleCommand(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def test_answer_is_the_only_line(self):
        cases = [
            ("check_accessibility_permission", {}, '{"ok":false}'),
            ("request_screen_recording_access", {"extra": 1}, '{"ok":null}'),
            ("open_screen_recording_settings", {},
             '{"error":"Screen recording settings shortcut is only supported on macOS"}'),
            ("nope", {}, '{"error":"Command nope not found"}'),
            ("check_accessibility_permission ", {},
             '{"error":"Command check_accessibility_permission  not found"}'),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command):
                run = self.box.invoke(command, args)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, expected + "\n")

    def test_usage_errors_exit_2(self):
        for words in ([], ["only_a_command"], ["cmd", "{not json"], ["cmd", "[1]"], ["cmd", "{}", "x"]):
            with self.subTest(words=words):
                import subprocess
                done = subprocess.run([self.box.binary] + words, cwd=self.box.cwd,
                                      env=self.box.environment(), capture_output=True, text=True)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertIn("usage", done.stderr)

    def test_event_comes_before_the_answer(self):
        run = self.box.invoke("notify_frontend_ready", {})
        self.assertEqual(run.stdout.splitlines(),
                         ['{"event":"tovra://visibility","payload":' + SHOW_PAYLOAD + '}', '{"ok":null}'])

    def test_window_trace_and_argument_rejection(self):
        run = self.box.invoke("set_window_frame", {"x": -3, "y": 4, "width": 0, "height": 20000},
                              trace_window=True)
        self.assertEqual(run.lines, [
            {"window": "main", "op": "set_position", "values": [-3, 4]},
            {"window": "main", "op": "set_size", "values": [1, 10000]},
            {"ok": None},
        ])
        run = self.box.invoke("set_window_frame", {"x": 1, "y": 2, "width": 3, "height": True},
                              trace_window=True)
        self.assertEqual(run.lines, [{"error": "invalid args `height` for command `set_window_frame`: "
                                               "invalid type: boolean `true`, expected f64"}])

    def test_relaunch_ends_without_an_answer(self):
        run = self.box.invoke("quit_and_relaunch", {})
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.lines, [{"restart": True}])

    def test_data_directory_comes_from_the_environment(self):
        self.box.invoke("check_accessibility_permission", {})
        self.assertTrue((self.box.app_data_dir / "tovra.db").is_file())
        self.assertEqual(list(self.box.home.iterdir()), [])


class BuiltinCommands(unittest.TestCase):
    """The host's built-in commands, called as the page calls them: the permission table decides."""

    def test_window_builtins_and_refusals(self):
        cases = [
            ("plugin:window|set_size", {"width": 600, "height": 120},
             [{"window": "main", "op": "set_size", "values": [600, 120]}, {"ok": None}]),
            ("plugin:window|start_dragging", {},
             [{"window": "main", "op": "start_dragging", "values": []}, {"ok": None}]),
            ("plugin:window|show", {}, [{"error": "Command plugin:window|show not allowed by ACL"}]),
            ("plugin:window|internal_toggle_maximize", {},
             [{"error": "Command plugin:window|internal_toggle_maximize not allowed by ACL"}]),
            ("plugin:clipboard|read_images", {}, [{"ok": []}]),
            ("plugin:drop|read_images", {}, [{"ok": []}]),
            ("plugin:shape|set_outline", {"boxes": []}, [{"ok": None}]),
        ]
        with Sandbox() as box:
            for command, args, lines in cases:
                with self.subTest(command=command):
                    run = box.invoke(command, args, trace_window=True)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(run.lines, lines)

    def test_a_listener_gets_the_programs_event(self):
        with Sandbox() as box:
            run = box.invoke_stdin([
                {"id": "listen", "cmd": "plugin:event|listen",
                 "args": {"event": "tovra://visibility", "handler": 7}},
                {"id": "ready", "cmd": "notify_frontend_ready", "args": {}},
            ])
            self.assertEqual(run.answers("listen"), [{"id": "listen", "ok": 1}])
            delivered = [line for line in run.lines if "callback" in line]
            self.assertEqual(delivered, [{"callback": 7, "message": {
                "event": "tovra://visibility", "id": 1, "payload": json.loads(SHOW_PAYLOAD)}}])


class Environment(unittest.TestCase):
    def test_dotenv_of_the_working_directory_applies_and_the_environment_wins(self):
        with Sandbox() as box:
            box.write_dotenv("# models\nexport TOVRA_SUPPORTED_AI_MODELS='a/one, b/two'\n")
            self.assertEqual(box.invoke("get_model_config", {}).ok, {"active": "a/one", "all": ["a/one", "b/two"]})
            run = box.invoke("get_model_config", {}, env={"TOVRA_SUPPORTED_AI_MODELS": "c/three"})
            self.assertEqual(run.ok, {"active": "c/three", "all": ["c/three"]})

    def test_dotenv_in_a_parent_directory_is_found(self):
        with Sandbox() as box:
            (box.cwd / ".env").write_text("TOVRA_API_KEY=sk-or-v1-from-parent\n")
            nested = box.cwd / "a" / "b"
            nested.mkdir(parents=True)
            box.cwd = nested
            self.assertIs(box.invoke("get_api_key_status", {}).ok, True)

    def test_unusable_data_directory_is_fatal(self):
        with Sandbox() as box:
            run = box.invoke("get_model_config", {}, env={"XDG_DATA_HOME": None, "HOME": None})
            self.assertEqual(run.returncode, 101)
            self.assertRegex(run.stderr, r"^failed to resolve app data directory: .+\n$")

            box.app_data_dir.write_text("a file where the directory belongs")
            run = box.invoke("get_model_config", {})
            self.assertEqual(run.returncode, 101)
            self.assertRegex(run.stderr, r"^failed to initialise SQLite database: .+\n$")
            self.assertEqual(run.stdout, "")


FAULTS = os.environ.get("TOVRA_FAULT_INJECTION", "")


@unittest.skipUnless(FAULTS, "needs TOVRA_FAULT_INJECTION, the fault library the build makes")
class FatalStops(unittest.TestCase):
    """What the system refuses at the worst moment ends the process at once, with its text."""

    def test_a_clock_before_1970_at_a_save_ends_the_process_while_its_input_is_open(self):
        faults = {"LD_PRELOAD": FAULTS, "TOVRA_FAULT_CLOCK_BEFORE_1970_MS": "1500"}
        with Sandbox() as box, box.start_stdin(env=faults) as live:
            live.send(1, "save_conversation", {"model": "m", "messages": [
                {"role": "user", "content": "hi"}]})
            self.assertEqual(live.wait_for_exit(timeout=10), 101, "still running with its input open")
            self.assertEqual(live.stderr, "system clock before Unix epoch: the clock reads 1500 ms "
                                          "before 1970-01-01 00:00:00 UTC\n")

    def test_a_thread_refused_at_start_up_is_a_fatal_stop(self):
        # The first few of the threads every start makes (UI, runtime timer and pool, HTTP).
        for allowed in (0, 1, 2, 3):
            with self.subTest(allowed=allowed), Sandbox() as box:
                run = box.invoke("get_model_config", {}, env={
                    "LD_PRELOAD": FAULTS, "TOVRA_FAULT_THREADS_ALLOWED": str(allowed)})
                self.assertEqual(run.returncode, 101)
                self.assertEqual(run.stderr,
                                 "failed to spawn thread: Resource temporarily unavailable\n")
                self.assertEqual(run.stdout, "")


# A 1 x 1 PNG, enough for save_image_command.
PIXEL_PNG = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")


class DataDirectorySpelling(unittest.TestCase):
    """One application-data directory however XDG_DATA_HOME spells it: the images a stored
    message refers to survive the start-up sweep of a run that spells it otherwise."""

    def spellings(self, box):
        root = str(box.root)
        return {"doubled slash": f"{root}//data", "trailing slash": f"{root}/data/",
                "dot": f"{root}/./data"}

    def save_referenced_image(self, box, env=None, refer=lambda path: path):
        """Saves an image and a conversation whose message refers to it as `refer` spells it."""
        with box.start_stdin(env=env) as live:
            live.send("img", "save_image_command", {"imageDataBase64": PIXEL_PNG})
            path = live.wait_for_answer("img")["ok"]
            message = {"role": "user", "content": "look", "image_paths": [refer(path)]}
            live.send("conv", "save_conversation", {"messages": [message], "model": "m"})
            self.assertIn("ok", live.wait_for_answer("conv"))
            live.finish()
        return path

    def test_saved_and_swept_paths_agree(self):
        for name in ("doubled slash", "trailing slash", "dot"):
            with self.subTest(name), Sandbox() as box:
                odd = {"XDG_DATA_HOME": self.spellings(box)[name]}
                saved_plain = self.save_referenced_image(box)
                saved_odd = self.save_referenced_image(box, env=odd)
                self.assertEqual(os.path.dirname(saved_odd), str(box.app_data_dir / "images"))
                box.invoke("get_model_config", {}, env=odd)  # each start sweeps once
                box.invoke("get_model_config", {})
                self.assertTrue(os.path.exists(saved_plain))
                self.assertTrue(os.path.exists(saved_odd))

    def test_a_path_stored_in_another_spelling_keeps_its_image(self):
        for name in ("doubled slash", "dot"):
            with self.subTest(name), Sandbox() as box:
                spelled = self.spellings(box)[name]
                path = self.save_referenced_image(
                    box, refer=lambda p: p.replace(str(box.data_home), spelled, 1))
                box.invoke("get_model_config", {})
                self.assertTrue(os.path.exists(path))


class LoneSurrogates(unittest.TestCase):
    def test_a_lone_surrogate_in_an_argument_becomes_the_replacement_character(self):
        # As a page writes it: JSON.stringify of a text cut between the halves of an emoji.
        quote = json.dumps("cut \ud83d")
        self.assertEqual(quote, '"cut \\ud83d"')
        with Sandbox() as box:
            run = box.invoke("list_conversations", '{"search": %s}' % quote)
            self.assertEqual(run.ok, [])
            with box.start_stdin() as live:
                live.send("save", "save_conversation", {"model": "m", "messages": [
                    {"role": "user", "content": "\ude00 alone", "quoted_text": "cut \ud83d"}]})
                saved = live.wait_for_answer("save")
                self.assertIn("ok", saved, saved)
                live.send("load", "load_conversation",
                          {"conversationId": saved["ok"]["conversation_id"]})
                loaded = live.wait_for_answer("load")["ok"]
                live.finish()
            self.assertEqual(loaded[0]["content"], "\ufffd alone")
            self.assertEqual(loaded[0]["quoted_text"], "cut \ufffd")


class ReadmePlatformSection(unittest.TestCase):
    """The README's table of the six permission commands says what the commands answer."""

    def test_the_permission_table_is_what_the_commands_answer(self):
        readme = (Path(__file__).resolve().parents[3] / "README.md").read_text()
        section = readme[readme.index("six permission commands"):]
        section = section[:section.index("\n\n- ")]
        rows = re.findall(r"^\s*\| `(\w+)` \| (.+?) \|$", section, re.MULTILINE)
        stated = {}
        for command, answer in rows:
            rejected = re.match(r'rejected: "(.+)"$', answer)
            stated[command] = ({"error": rejected.group(1)} if rejected
                               else {"ok": json.loads(answer.split()[0].strip("`"))})
        self.assertEqual(len(stated), 6, rows)
        with Sandbox() as box:
            calls = [{"id": name, "cmd": name, "args": {}} for name in stated]
            run = box.invoke_stdin(calls)
            for name, answer in stated.items():
                with self.subTest(name):
                    line = run.answer(name)
                    line.pop("id")
                    self.assertEqual(line, answer)


class StdinMode(unittest.TestCase):
    def test_async_and_sync_calls_both_answer_with_their_ids_first(self):
        with Sandbox() as box:
            run = box.invoke_stdin([
                {"id": "a", "cmd": "cancel_generation", "args": {}},
                {"id": "s", "cmd": "get_model_config", "args": {}},
                {"id": "n", "cmd": "no_such_command", "args": {}},
                {"id": "r", "cmd": "notify_frontend_ready"},
            ])
            self.assertEqual(run.returncode, 0, run.stderr)
            for line in run.stdout.splitlines():
                self.assertTrue(line.startswith('{"id":'), line)
            self.assertEqual(run.answer("a"), {"id": "a", "ok": None})
            self.assertIn("active", run.answer("s")["ok"])
            self.assertEqual(run.answer("n")["error"], "Command no_such_command not found")
            self.assertEqual([e["id"] for e in run.events("tovra://visibility")], ["r"])

    def test_malformed_line_gets_an_error_and_the_rest_go_on(self):
        with Sandbox() as box:
            import subprocess
            done = subprocess.run([box.binary, "--stdin"], cwd=box.cwd, env=box.environment(),
                                  input='not json\n{"id":1}\n\n{"id":2,"cmd":"check_screen_recording_permission"}\n',
                                  capture_output=True, text=True, timeout=60)
            lines = [json.loads(l) for l in done.stdout.splitlines()]
            self.assertEqual(done.returncode, 0)
            self.assertTrue(lines[0]["error"].startswith("invalid input line"))
            self.assertEqual(lines[1]["id"], 1)
            self.assertIn({"id": 2, "ok": False}, lines)

    def test_a_stalled_request_does_not_hold_up_other_calls(self):
        server = StallingServer()
        self.addCleanup(server.close)
        env = {"TOVRA_API_BASE_URL": f"http://127.0.0.1:{server.port}/v1/", "TOVRA_API_KEY": "sk-or-v1-x"}
        with Sandbox(env=env) as box, box.start_stdin() as live:
            live.send("ask", "ask_ollama", {"message": "hello", "think": False, "onEvent": "$channel"})
            # The sync call and a second async call answer while ask_ollama waits on the service.
            live.send("config", "get_model_config", {})
            self.assertIn("ok", live.wait_for_answer("config"))
            # Once the request is on the wire its cancellation token is stored.
            self.assertTrue(server.connected.wait(30))
            live.send("cancel", "cancel_generation", {})
            self.assertEqual(live.wait_for_answer("cancel"), {"id": "cancel", "ok": None})
            answer = live.wait_for_answer("ask")
            lines = live.finish()
            self.assertEqual(live.returncode, 0, live.stderr)
            self.assertEqual(answer, {"id": "ask", "ok": None})
            # Whatever the channel carried belongs to the ask call and came before its answer.
            ask_lines = [l for l in lines if l.get("id") == "ask"]
            self.assertEqual(ask_lines[-1], answer)
            self.assertTrue(all("channel" in l for l in ask_lines[:-1]))


if __name__ == "__main__":
    unittest.main()
