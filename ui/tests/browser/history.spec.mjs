// The history panel and the history actions in Chromium with the fake bridge: saving with the
// title request, turns appended to the saved conversation only, reopening with and without the
// confirmation, the optimistic delete and its restore, the search debounce, new conversations.
import { calls, expect, expectEqual, openPage, show, suite, waitUntil } from "./support/harness.mjs";

const shots = process.env.TOVRA_SHOTS_DIR;
const box = (page) => page.getByRole("textbox", { name: "Message" });
const called = (page, cmd, count = 1) =>
  waitUntil(async () => (await calls(page, cmd)).length >= count, `${count} × ${cmd}`);

// A store with three conversations, and scripted answers for the history commands.
function fakeStore() {
  const hour = 3_600_000;
  const now = Date.now();
  window.__store = [
    { id: "c-new", title: "Trip planning", model: "m", updated_at: now - 5 * 60_000, message_count: 2 },
    { id: "c-mid", title: null, model: "m", updated_at: now - 30 * hour, message_count: 2 },
    { id: "c-old", title: "Old notes", model: "m", updated_at: now - 20 * 24 * hour, message_count: 2 },
  ];
  const host = window.__fakeHost;
  // The answer's call stays open; the test streams its chunks.
  host.handle("ask_ollama", () => new Promise(() => {}));
  host.handle("list_conversations", (args) =>
    window.__store.filter((c) => args.search === null || (c.title ?? "").toLowerCase().includes(args.search)),
  );
  host.handle("save_conversation", () => ({ conversation_id: "c-saved" }));
  host.handle("generate_title", () => new Promise(() => {}));
  host.handle("load_conversation", (args) => [
    {
      id: "s1",
      role: "user",
      content: `stored question of ${args.conversationId}`,
      quoted_text: "stored quote",
      image_paths: '["C:\\\\data\\\\images\\\\a.jpg"]',
      thinking_content: null,
      created_at: 1,
    },
    { id: "s2", role: "assistant", content: "stored answer", quoted_text: null, image_paths: null, thinking_content: "why", created_at: 2 },
  ]);
}

// One stored conversation whose answer is long: sections of text, a list and a code block each.
function longStore() {
  const sections = [];
  for (let i = 1; i <= 120; i++) {
    sections.push(`## Part ${i}\n\nWords of part ${i}, with **marks** and \`code\`. `.repeat(3));
    sections.push(`- first of ${i}\n- second of ${i}`);
    sections.push("```ts\n" + `const marker${i} = compute(${i});\nexport default marker${i};` + "\n```");
  }
  window.__longAnswer = `Opening words.\n\n${sections.join("\n\n")}\n\nThese are the closing words of the long answer.\n`;
  const host = window.__fakeHost;
  host.handle("list_conversations", () => [{ id: "c-long", title: "Long one", model: "m", updated_at: Date.now(), message_count: 2 }]);
  host.handle("load_conversation", () => [
    { id: "l1", role: "user", content: "Write a lot.", quoted_text: null, image_paths: null, thinking_content: null, created_at: 1 },
    { id: "l2", role: "assistant", content: window.__longAnswer, quoted_text: null, image_paths: null, thinking_content: null, created_at: 2 },
  ]);
  window.__copied = [];
  Object.defineProperty(navigator, "clipboard", {
    value: { writeText: async (text) => void window.__copied.push(text) },
  });
}

async function ask(page, text) {
  const count = (await calls(page, "ask_ollama")).length;
  await box(page).fill(text);
  await box(page).press("Enter");
  await called(page, "ask_ollama", count + 1);
}

async function answer(page, chunks, end = { type: "Done" }) {
  await page.evaluate(
    ({ chunks, end }) => {
      const call = window.__fakeHost.lastCall("ask_ollama");
      for (const chunk of chunks) window.__fakeHost.send(call.args.onEvent, chunk);
      if (end) window.__fakeHost.send(call.args.onEvent, end);
    },
    { chunks, end },
  );
}

async function chatWithAnswer(page, question = "first question", reply = "first answer") {
  await ask(page, question);
  await answer(page, [{ type: "Token", data: reply }]);
  await page.getByText(reply).waitFor();
}

const rows = (page) =>
  page.getByTestId("history-item").evaluateAll((items) => items.map((item) => item.querySelector("button").getAttribute("aria-label")));
const openDropdown = (page) => page.getByRole("button", { name: "Open history" }).click();

export default suite("history", {
  async "a long stored answer opens whole: its last words at the end, code highlighted when scrolled to, copied by its control"(env, url) {
    const { page, errors } = await openPage(env, url, { setup: longStore });
    await show(page);
    await openDropdown(page);
    await page.getByRole("button", { name: "Long one" }).click();
    await page.getByText("Opening words.").waitFor();
    const list = page.getByTestId("chat-list");
    // The end, reached by scrolling down as a reader would, holds the last words as Markdown.
    await waitUntil(async () => {
      await list.evaluate((element) => (element.scrollTop = element.scrollHeight));
      return page.locator('[data-role="assistant"] p', { hasText: "closing words of the long answer" }).isVisible();
    }, "the last words, rendered");
    expect(
      (await page.locator('[data-role="assistant"]').last().innerText()).includes("Words of part 120"),
      "the whole answer is there",
    );
    // A code block in the middle, scrolled into view, is highlighted and copies its own code.
    const code = page.locator('[data-streamdown="code-block"]', { hasText: "const marker60 =" });
    await waitUntil(async () => {
      // The text may move from plain runs into blocks meanwhile: found afresh each time.
      await page.evaluate(() => {
        const walker = document.createTreeWalker(document.querySelector('[data-testid="chat-list"]'), NodeFilter.SHOW_TEXT);
        while (walker.nextNode()) {
          if (walker.currentNode.nodeValue.includes("const marker60 =")) {
            walker.currentNode.parentElement.scrollIntoView({ block: "center" });
            return;
          }
        }
      });
      return (await code.count()) === 1;
    }, "the code block built");
    await waitUntil(
      () => code.locator("span[style*='--sdm-c']").evaluateAll((spans) => spans.some((s) => getComputedStyle(s).color !== getComputedStyle(s.parentElement).color)),
      "the code block highlighted",
    );
    await code.locator('[data-streamdown="code-block-actions"] button').click();
    await waitUntil(
      async () => (await page.evaluate(() => window.__copied)).includes("const marker60 = compute(60);\nexport default marker60;"),
      "the block's code copied",
    );
    expectEqual(errors, [], "no page errors");
  },

  async "saving stores the transcript, asks for a title, and appends later turns"(env, url) {
    const { page } = await openPage(env, url, { setup: fakeStore });
    await show(page, "the quote");
    await chatWithAnswer(page);
    await page.getByRole("button", { name: "Save conversation" }).click();
    await called(page, "generate_title");
    const [save] = await calls(page, "save_conversation");
    expectEqual(
      save.args,
      {
        messages: [
          { role: "user", content: "first question", quoted_text: "the quote", image_paths: null, thinking_content: null },
          { role: "assistant", content: "first answer", quoted_text: null, image_paths: null, thinking_content: null },
        ],
        model: "test-model",
      },
      "save arguments",
    );
    expectEqual((await calls(page, "generate_title"))[0].args, { conversationId: "c-saved", messages: save.args.messages }, "title request");
    await page.getByRole("button", { name: "Remove from history" }).waitFor();

    await ask(page, "second question");
    await answer(page, [{ type: "ThinkingToken", data: "hmm" }, { type: "Token", data: "second answer" }]);
    await called(page, "persist_message", 2);
    expectEqual(
      (await calls(page, "persist_message")).map((c) => c.args),
      [
        { conversationId: "c-saved", role: "user", content: "second question", quotedText: null, imagePaths: null, thinkingContent: null },
        { conversationId: "c-saved", role: "assistant", content: "second answer", quotedText: null, imagePaths: null, thinkingContent: "hmm" },
      ],
      "turn appended",
    );

    await page.getByRole("button", { name: "Remove from history" }).click();
    await page.getByRole("button", { name: "Save conversation" }).waitFor();
    expectEqual((await calls(page, "delete_conversation"))[0].args, { conversationId: "c-saved" }, "unsave deletes");
  },

  async "a turn asked while unsaved is not stored when the conversation is saved while it streams"(env, url) {
    const { page } = await openPage(env, url, { setup: fakeStore });
    await show(page);
    await chatWithAnswer(page);
    await ask(page, "asked while unsaved");
    await answer(page, [{ type: "Token", data: "partial" }], null);
    await page.getByText("partial").waitFor();
    await openDropdown(page);
    await page.getByRole("button", { name: "Old notes" }).click();
    await page.getByRole("button", { name: "Save & Switch" }).waitFor();
    // Saved through the confirmation while the answer still arrives; then the answer ends.
    await page.evaluate(() => window.__fakeHost.handle("load_conversation", () => new Promise(() => {})));
    await page.getByRole("button", { name: "Save & Switch" }).click();
    await called(page, "save_conversation");
    await answer(page, [{ type: "Token", data: " rest" }]);
    await page.waitForTimeout(200);
    expectEqual((await calls(page, "persist_message")).length, 0, "the late turn is stored nowhere");
  },

  async "in the bar layout a row opens at once, with grouping, Untitled and the stored images"(env, url) {
    // Noon, so that the rows' ages (5 minutes, 30 hours) fall in today and yesterday at any hour.
    const noon = Math.floor(Date.now() / 86_400_000) * 86_400_000 + 12 * 3_600_000;
    const { page } = await openPage(env, url, { setup: fakeStore, now: noon });
    await show(page);
    await page.getByRole("button", { name: "Open history" }).click();
    await page.getByRole("button", { name: "Trip planning" }).waitFor();
    expectEqual(
      await page.getByRole("group").evaluateAll((groups) => groups.map((g) => g.getAttribute("aria-label"))),
      ["Today", "Yesterday", "Earlier"],
      "groups",
    );
    expectEqual(await rows(page), ["Trip planning", "Untitled", "Old notes"], "rows");
    await page.getByText("5m ago").waitFor();
    if (shots) await page.screenshot({ path: `${shots}/history-bar.png` });
    await page.getByRole("button", { name: "Untitled" }).click();
    await page.getByText("stored answer").waitFor();
    expectEqual((await calls(page, "load_conversation"))[0].args, { conversationId: "c-mid" }, "loaded");
    await page.getByText("stored question of c-mid").waitFor();
    await page.getByRole("button", { name: "Preview image" }).first().click();
    expectEqual(
      await page.getByRole("dialog", { name: "Image preview" }).getByRole("img", { name: "Preview" }).getAttribute("src"),
      "asset://localhost/" + encodeURIComponent("C:\\data\\images\\a.jpg"),
      "the preview shows the stored path's asset address, converted once",
    );
    await page.getByRole("button", { name: "Close preview" }).click();
    await page.getByRole("button", { name: "Remove from history" }).waitFor();

    await openDropdown(page);
    await page.getByRole("button", { name: "Untitled" }).waitFor();
    if (shots) await page.screenshot({ path: `${shots}/history-dropdown.png` });
    expectEqual(
      await page.getByRole("button", { name: "Untitled" }).getAttribute("aria-current"),
      "true",
      "current row marked",
    );
    await page.getByRole("button", { name: "Untitled" }).click();
    await page.waitForTimeout(100);
    expectEqual((await calls(page, "load_conversation")).length, 1, "the open conversation is not loaded again");
  },

  async "in the chat layout an unsaved transcript asks before switching"(env, url) {
    const { page } = await openPage(env, url, { setup: fakeStore });
    await show(page);
    await chatWithAnswer(page);
    await openDropdown(page);
    await page.getByRole("button", { name: "Old notes" }).click();
    await page.getByText("Switch conversations?").waitFor();
    expectEqual(await page.getByPlaceholder("Search past chats…").count(), 0, "no search box in the confirmation");
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByPlaceholder("Search past chats…").waitFor();
    expectEqual((await calls(page, "load_conversation")).length, 0, "cancel loads nothing");

    await page.getByRole("button", { name: "Old notes" }).click();
    await page.getByRole("button", { name: "Just Switch" }).click();
    await page.getByText("stored question of c-old").waitFor();
    expectEqual((await calls(page, "save_conversation")).length, 0, "just switch saves nothing");
    expectEqual(await page.getByText("first answer").count(), 0, "old transcript replaced");
    await waitUntil(async () => (await page.getByPlaceholder("Search past chats…").count()) === 0, "history closed");
  },

  async "Save & Switch saves first; a failed save opens nothing and shows the list again"(env, url) {
    const { page } = await openPage(env, url, { setup: fakeStore });
    await show(page);
    await chatWithAnswer(page);
    await page.evaluate(() =>
      window.__fakeHost.handle("save_conversation", () => {
        throw "database or disk is full";
      }),
    );
    await openDropdown(page);
    await page.getByRole("button", { name: "Old notes" }).click();
    await page.getByRole("button", { name: "Save & Switch" }).click();
    await called(page, "save_conversation");
    await page.getByPlaceholder("Search past chats…").waitFor();
    expectEqual((await calls(page, "load_conversation")).length, 0, "nothing opened");

    await page.evaluate(() => window.__fakeHost.handle("save_conversation", () => ({ conversation_id: "c-saved" })));
    await page.getByRole("button", { name: "Old notes" }).click();
    await page.getByRole("button", { name: "Save & Switch" }).click();
    await page.getByText("stored question of c-old").waitFor();
    expectEqual(
      (await page.evaluate(() => window.__fakeHost.calls.map((c) => c.cmd))).filter((c) =>
        ["save_conversation", "load_conversation"].includes(c),
      ),
      ["save_conversation", "save_conversation", "load_conversation"],
      "saved, then loaded",
    );
  },

  async "deleting a row removes it at once and brings it back when the store refuses"(env, url) {
    const { page } = await openPage(env, url, { setup: fakeStore });
    await page.evaluate(() =>
      window.__fakeHost.handle(
        "delete_conversation",
        () => new Promise((_resolve, reject) => (window.__refuseDelete = () => reject("database is locked"))),
      ),
    );
    await show(page);
    await page.getByRole("button", { name: "Open history" }).click();
    await page.getByRole("button", { name: "Untitled" }).waitFor();
    const row = page.getByTestId("history-item").filter({ has: page.getByRole("button", { name: "Untitled" }) });
    await row.hover();
    await row.getByRole("button", { name: "Delete conversation" }).click();
    expectEqual(await rows(page), ["Trip planning", "Old notes"], "removed at once");
    expectEqual((await calls(page, "delete_conversation"))[0].args, { conversationId: "c-mid" }, "delete sent");
    await page.evaluate(() => window.__refuseDelete());
    await waitUntil(async () => (await rows(page)).length === 3, "row back");
    expectEqual(await rows(page), ["Trip planning", "Untitled", "Old notes"], "back in its place by date");
  },

  async "deleting the open conversation leaves its transcript unsaved"(env, url) {
    const { page } = await openPage(env, url, { setup: fakeStore });
    await show(page);
    await page.getByRole("button", { name: "Open history" }).click();
    await page.getByRole("button", { name: "Old notes" }).click();
    await page.getByText("stored answer").waitFor();
    await openDropdown(page);
    const row = page
      .locator(".history-dropdown")
      .getByTestId("history-item")
      .filter({ has: page.getByRole("button", { name: "Old notes" }) });
    await row.hover();
    await row.getByRole("button", { name: "Delete conversation" }).click();
    await page.getByRole("button", { name: "Save conversation" }).waitFor();
    await page.getByText("stored answer").waitFor();
  },

  async "the search waits 200 ms after the last keystroke; clearing it lists everything"(env, url) {
    const { page } = await openPage(env, url, { setup: fakeStore });
    await show(page);
    await page.getByRole("button", { name: "Open history" }).click();
    await called(page, "list_conversations");
    const search = page.getByPlaceholder("Search past chats…");
    expect(await search.evaluate((el) => el === document.activeElement), "the search box has the focus");
    await page.evaluate(() => {
      window.__fakeHost.clearCalls();
      document.addEventListener("input", () => (window.__lastInput = Date.now()), true);
    });
    await search.pressSequentially("tri", { delay: 40 });
    await called(page, "list_conversations");
    const [call] = await calls(page, "list_conversations");
    expectEqual(call.args, { search: "tri" }, "one request with the whole text");
    await page.waitForTimeout(300);
    expectEqual((await calls(page, "list_conversations")).length, 1, "only one request");
    const wait = await page.evaluate(() => window.__fakeHost.lastCall("list_conversations").at - window.__lastInput);
    expect(wait >= 195, `sent 200 ms after the last key, was ${wait}`);
    expectEqual(await rows(page), ["Trip planning"], "filtered list");
    await search.fill("");
    await called(page, "list_conversations", 2);
    expectEqual((await calls(page, "list_conversations"))[1].args, { search: null }, "cleared box sends null");
    await waitUntil(async () => (await rows(page)).length === 3, "all back");

    await page.evaluate(() =>
      window.__fakeHost.handle("list_conversations", () => {
        throw "database is locked";
      }),
    );
    await search.fill("x");
    await page.getByText("Couldn't load history — try again.").waitFor();
    expectEqual((await rows(page)).length, 3, "the previous list stays");
  },

  async "a tooltip goes when its control opens something: the search field and the confirmation's heading stay uncovered"(env, url) {
    const { page } = await openPage(env, url, { setup: fakeStore });
    await show(page);
    await chatWithAnswer(page);
    const tooltips = page.getByRole("tooltip");
    const opensWithoutTooltip = async (control, label, opened, shot) => {
      await page.getByRole("button", { name: control }).hover();
      await tooltips.filter({ hasText: label }).waitFor();
      await page.getByRole("button", { name: control }).click();
      await opened.waitFor();
      await waitUntil(async () => (await tooltips.count()) === 0, `the tooltip "${label}" gone`);
      await page.waitForTimeout(400);
      expectEqual(await tooltips.count(), 0, `"${label}" stays gone while the pointer rests on its control`);
      if (shots) await page.screenshot({ path: `${shots}/${shot}` });
    };
    await opensWithoutTooltip("Open history", "Conversation history", page.getByPlaceholder("Search past chats…"), "history-opened-no-tooltip.png");
    await page.getByRole("button", { name: "Open history" }).click();
    await waitUntil(async () => (await page.getByPlaceholder("Search past chats…").count()) === 0, "history closed");
    await page.mouse.move(5, 5);
    await opensWithoutTooltip("New conversation", "New conversation", page.getByText("New conversation?"), "confirmation-no-tooltip.png");
    // Left and hovered again, the control has its tooltip back.
    await page.mouse.move(5, 5);
    await page.getByRole("button", { name: "Open history" }).hover();
    await tooltips.filter({ hasText: "Conversation history" }).waitFor();
  },

  async "a new conversation asks first when unsaved, and starts at once when saved"(env, url) {
    const { page } = await openPage(env, url, { setup: fakeStore });
    await show(page, "keep this quote");
    await chatWithAnswer(page);
    await page.getByRole("button", { name: "New conversation" }).click();
    await page.getByText("New conversation?").waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    await waitUntil(async () => (await page.getByText("New conversation?").count()) === 0, "confirmation gone");
    await page.getByText("first answer").waitFor();

    await page.getByRole("button", { name: "New conversation" }).click();
    await page.getByRole("button", { name: "Start New", exact: true }).click();
    await waitUntil(async () => (await page.getByText("first answer").count()) === 0, "transcript cleared");
    expect((await calls(page, "reset_conversation")).length >= 2, "engine context reset");

    await chatWithAnswer(page, "again", "second answer");
    await page.getByRole("button", { name: "New conversation" }).click();
    await page.getByRole("button", { name: "Save & Start New" }).click();
    await waitUntil(async () => (await page.getByText("second answer").count()) === 0, "saved, then cleared");
    expectEqual((await calls(page, "save_conversation")).length, 1, "saved once");

    await chatWithAnswer(page, "third", "third answer");
    await page.getByRole("button", { name: "Save conversation" }).click();
    await page.getByRole("button", { name: "Remove from history" }).waitFor();
    await page.getByRole("button", { name: "New conversation" }).click();
    await waitUntil(async () => (await page.getByText("third answer").count()) === 0, "saved: cleared at once");
  },
});
