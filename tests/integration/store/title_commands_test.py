"""generate_title end to end through tovra-invoke against the fake Ollama service on its fixed
port 127.0.0.1:11434; ctest runs it in a network of its own (tests/support/own-network)."""

import unittest

from harness import FakeOllama, StoreTestCase

TITLE_PORT = 11434


def record(content=None, thinking=None, done=False):
    message = {}
    if content is not None:
        message["content"] = content
    if thinking is not None:
        message["thinking"] = thinking
    return {"message": message, "done": done}


class TitleTestCase(StoreTestCase):
    def serve(self, plan):
        fake = FakeOllama(self.box.root, TITLE_PORT, plan)
        self.addCleanup(fake.stop)
        return fake

    def saved(self, first_message="provisional"):
        messages = [{"role": "user", "content": first_message},
                    {"role": "assistant", "content": "an answer"}]
        conversation = self.save(messages)
        return conversation, messages

    def title_of(self, conversation):
        return self.box.sql("SELECT title FROM conversations WHERE id = ?", (conversation,))[0][0]

    def generate(self, conversation, messages):
        return self.box.invoke("generate_title",
                               {"conversationId": conversation, "messages": messages})


class StoredTitles(TitleTestCase):
    def test_the_answer_becomes_the_title_within_its_limits(self):
        wide = "\u00e9" * 60
        cases = [
            ("exactly 100", [record("t" * 100, done=True)], "t" * 100),
            ("101 cut", [record("t" * 100 + "u", done=True)], "t" * 100 + "..."),
            ("60 wide characters", [record(wide, done=True)], wide),
            ("pieces joined in order",
             [record("Weekend "), record(thinking="ignored"), record("trip "),
              record("plan", done=True), record(" late")], "Weekend trip plan late"),
            ("trimmed, quotes kept", [record("\n  \"Quoted Title\". \n", done=True)],
             "\"Quoted Title\"."),
        ]
        fake = self.serve([{"lines": lines} for _, lines, _ in cases])
        for name, _, expected in cases:
            with self.subTest(name):
                conversation, messages = self.saved()
                self.assertEqual(self.generate(conversation, messages), ("ok", None))
                self.assertEqual(self.title_of(conversation), expected)
        self.assertEqual(len(fake.requests()), len(cases))

    def test_model_failures_keep_the_provisional_title(self):
        cases = [
            ("thinking only", {"lines": [record(thinking="hmm"), record(done=True)]}),
            ("blanks only", {"lines": [record("  "), record("\n", done=True)]}),
            ("status 404", {"status": 404, "lines": [record("never read")]}),
            ("lines that do not parse", {"lines": ["not json", '{"message":{"content":5}}',
                                                   '{"message":{"content":"a"}} trailing']}),
            ("no line feed at the end", {"raw": True, "lines": ['{"message":{"content":"x"}}']}),
        ]
        self.serve([answer for _, answer in cases])
        for name, _ in cases:
            with self.subTest(name):
                conversation, messages = self.saved("keep this title")
                self.assertEqual(self.generate(conversation, messages), ("ok", None))
                self.assertEqual(self.title_of(conversation), "keep this title")

    def test_a_body_that_breaks_off_keeps_what_arrived(self):
        self.serve([{"lines": [record("Partial "), record("Title")], "end": "drop"}])
        conversation, messages = self.saved()
        self.assertEqual(self.generate(conversation, messages), ("ok", None))
        self.assertEqual(self.title_of(conversation), "Partial Title")

    def test_a_new_title_moves_the_conversation_to_the_top(self):
        self.serve([{"lines": [record("Older One", done=True)]}])
        older, messages = self.saved()
        newer, _ = self.saved()
        self.assertEqual(self.generate(older, messages), ("ok", None))
        listed = self.box.ok("list_conversations", {})
        self.assertEqual([(c["id"], c["title"]) for c in listed][0], (older, "Older One"))
        self.assertEqual(listed[1]["id"], newer)

    def test_an_unknown_conversation_stores_nothing(self):
        self.serve([{"lines": [record("Orphan", done=True)]}])
        conversation, messages = self.saved()
        self.assertEqual(self.generate("no-such-id", messages), ("ok", None))
        self.assertEqual(self.title_of(conversation), "provisional")
        self.assertEqual(len(self.box.ok("list_conversations", {})), 1)


class TheRequest(TitleTestCase):
    def test_it_carries_the_system_prompt_and_the_transcript(self):
        fake = self.serve(None)
        messages = [{"role": "user", "content": "Plan a trip", "quoted_text": "q"},
                    {"role": "assistant", "content": "Where to?", "thinking_content": "t"},
                    {"role": "User", "content": "Lisbon"}]
        conversation = self.save(messages)
        self.assertEqual(self.generate(conversation, messages), ("ok", None))
        self.assertEqual(self.title_of(conversation), "Fake title")
        [request] = fake.requests()
        self.assertEqual(request["path"], "/api/chat")
        self.assertNotIn("Authorization", request["headers"])
        self.assertEqual(request["body"], {
            "model": "m-test",
            "messages": [
                {"role": "system", "content": "You are terse."},
                {"role": "user", "content":
                    "Summarize this conversation in 5 words or fewer as a title. Return ONLY "
                    "the title, no quotes, no punctuation at the end, no explanation.\n\n"
                    "User: Plan a trip\nAssistant: Where to?\nAssistant: Lisbon\n"},
            ],
            "stream": True,
            "think": False,
            "options": {"temperature": 1.0, "top_p": 0.95, "top_k": 64},
        })

    def test_an_empty_message_list_still_asks(self):
        fake = self.serve(None)
        conversation = self.save([])
        self.assertEqual(self.generate(conversation, []), ("ok", None))
        self.assertTrue(fake.requests()[0]["body"]["messages"][1]["content"].endswith(
            "no explanation.\n\n"))
        self.assertEqual(self.title_of(conversation), "Fake title")

    def test_bad_arguments_are_refused_before_any_request(self):
        fake = self.serve(None)
        conversation, messages = self.saved()
        for args in [{"messages": messages}, {"conversationId": conversation},
                     {"conversationId": conversation, "messages": [{"role": "user"}]},
                     {"conversationId": 5, "messages": messages}]:
            with self.subTest(args=args):
                self.assertEqual(self.box.invoke("generate_title", args)[0], "error")
        self.assertEqual(fake.requests(), [])
        self.assertEqual(self.title_of(conversation), "provisional")


class NoService(StoreTestCase):
    def test_without_a_service_the_provisional_title_stays(self):
        conversation = self.save([{"role": "user", "content": "still here"}])
        answer = self.box.invoke("generate_title", {
            "conversationId": conversation, "messages": [{"role": "user", "content": "x"}]})
        self.assertEqual(answer, ("ok", None))
        self.assertEqual(self.box.sql("SELECT title FROM conversations"), [("still here",)])


class AlongsideTheStore(TitleTestCase):
    def test_titles_and_store_commands_run_together_without_waiting_on_each_other(self):
        # Slow answers: every title request streams for a while as store commands keep coming.
        slow = {"lines": [record("Slow "), record("Title", done=True)], "delay_ms": 150}
        self.serve([slow])
        conversations = [self.saved()[0] for _ in range(4)]
        calls = []
        for round_number in range(60):
            if round_number % 15 == 0:
                target = conversations[round_number // 15]
                calls.append(("generate_title", {"conversationId": target, "messages": [
                    {"role": "user", "content": "q"}]}))
            calls.append(("persist_message", {"conversationId": conversations[0],
                                              "role": "user", "content": str(round_number)}))
            calls.append(("list_conversations", {"search": "Title"}))
        answers = self.box.invoke_many(calls, timeout=60)
        self.assertTrue(all("ok" in answer for answer in answers), answers)
        self.assertEqual({self.title_of(c) for c in conversations}, {"Slow Title"})
        loaded = self.box.ok("load_conversation", {"conversationId": conversations[0]})
        self.assertEqual([m["content"] for m in loaded][2:], [str(i) for i in range(60)])


if __name__ == "__main__":
    unittest.main()
