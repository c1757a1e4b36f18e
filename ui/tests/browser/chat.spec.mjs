// Asking, streaming, cancelling and error answers in Chromium with the fake bridge.
import { calls, expect, expectEqual, openPage, show, suite, waitUntil } from "./support/harness.mjs";

// ask_ollama answers when the test calls window.__finishAsk(), after its last chunk.
function holdAsk() {
  window.__fakeHost.handle(
    "ask_ollama",
    () =>
      new Promise((resolve) => {
        window.__finishAsk = () => resolve(null);
      }),
  );
  window.__fakeHost.handle("cancel_generation", () => {
    const call = window.__fakeHost.lastCall("ask_ollama");
    window.__fakeHost.send(call.args.onEvent, { type: "Cancelled" });
    window.__finishAsk();
    return null;
  });
}

const send = (page, ...chunks) =>
  page.evaluate((list) => {
    const call = window.__fakeHost.lastCall("ask_ollama");
    for (const chunk of list) window.__fakeHost.send(call.args.onEvent, chunk);
  }, chunks);

async function ask(page, text) {
  const box = page.getByRole("textbox", { name: "Message" });
  await box.fill(text);
  await box.press("Enter");
  await page.evaluate(() => window.__fakeHost.waitForCalls("ask_ollama"));
}

const assistantText = (page) => page.locator('[data-role="assistant"]').last().innerText();

export default suite("chat", {
  async "an answer past the limits shows those blocks as plain text, exactly, while the stop button answers"(env, url) {
    const { page, errors } = await openPage(env, url, { setup: holdAsk });
    await show(page);
    await ask(page, "break the page");
    const deep = "- ".repeat(1500) + "deepest";
    const paragraph = "word ".repeat(80_000) + "lastword";
    const code = "```js\n" + "const x = 1;\n".repeat(25_000) + "```";
    await send(page, { type: "Token", data: `Before.\n\n${deep}\n\n${paragraph}\n\n${code}\n\nAfter **all**.` });
    await page.getByRole("button", { name: "Stop generating" }).click();
    await page.getByRole("button", { name: "Send message" }).waitFor();
    await page.getByText("After all.").waitFor();
    const plain = page.locator('[data-role="assistant"] pre[data-plain-text]');
    await waitUntil(async () => (await plain.count()) === 3, "three plain blocks");
    await waitUntil(
      async () => (await plain.last().textContent()).trim().endsWith("```"),
      "the large code block drawn in full",
    );
    expectEqual(
      (await plain.allTextContents()).map((text) => text.trim()),
      [deep, paragraph, code],
      "the plain blocks hold their text exactly",
    );
    expectEqual(await page.locator('[data-role="assistant"] p', { hasText: "After" }).last().innerText(), "After all.", "the rest is Markdown");
    // The plain blocks grew over frames after the last piece; the transcript still follows.
    await waitUntil(
      () => page.evaluate(() => {
        const list = document.querySelector('[data-testid="chat-list"]');
        return list.scrollHeight - list.scrollTop - list.clientHeight <= 2;
      }),
      "the transcript at its end",
    );
    expectEqual(errors, [], "no page errors");
  },

  async "a question streams reasoning, then the answer, then ends with a copy button"(env, url) {
    const { page, errors } = await openPage(env, url, { setup: holdAsk });
    await show(page);
    await ask(page, "why?");
    const args = (await calls(page, "ask_ollama"))[0].args;
    expectEqual(
      { ...args, onEvent: typeof args.onEvent.__channel },
      { message: "why?", quotedText: null, imagePaths: null, think: false, onEvent: "number" },
      "ask_ollama arguments",
    );
    await page.getByRole("status", { name: "AI is thinking" }).waitFor();
    await page.getByRole("button", { name: "Stop generating" }).waitFor();

    await send(page, { type: "ThinkingToken", data: "Thinking Process:\nLet me see" });
    await page.getByLabel("Thinking...").waitFor();
    await waitUntil(
      async () => (await page.getByRole("status", { name: "AI is thinking" }).count()) === 0,
      "dots gone once reasoning arrives",
    );
    await page.getByRole("button", { name: "Toggle thinking details" }).click();
    await page.getByText("Let me see").waitFor();
    expectEqual(await page.getByText("Thinking Process").count(), 0, "heading stripped");

    await send(page, { type: "Token", data: "# Title\n\n- one\n- two\n\n```js\nconst a = 1;\n```\n" });
    await page.getByText("Thought process").waitFor();
    await page.getByRole("heading", { name: "Title" }).waitFor();
    expectEqual(await page.locator('[data-role="assistant"]').getByRole("button", { name: "Copy message" }).count(), 0, "no copy while streaming");

    await send(page, { type: "Done" });
    await page.evaluate(() => window.__finishAsk());
    await page.locator('[data-role="assistant"]').getByRole("button", { name: "Copy message" }).waitFor();
    await page.getByRole("button", { name: "Send message" }).waitFor();
    // Code blocks: highlighted, a copy control, no download control.
    await waitUntil(() => page.locator('[data-streamdown="code-block"] span[style*="--sdm-c"]').count(), "highlighted code");
    expectEqual(await page.locator('[data-streamdown="code-block"] button[title*="ownload"]').count(), 0, "no download control");
    expectEqual(await page.locator('[data-streamdown="code-block"] button').count(), 1, "only the copy control");
    expectEqual(errors, [], "no page errors");
  },

  async "cancel before the first piece removes the answer; after it keeps the text"(env, url) {
    const { page } = await openPage(env, url, { setup: holdAsk });
    await show(page);
    await ask(page, "first");
    await page.getByRole("button", { name: "Stop generating" }).click();
    await page.getByRole("button", { name: "Send message" }).or(page.getByRole("textbox", { name: "Message" })).first().waitFor();
    await waitUntil(async () => (await page.locator('[data-role="assistant"]').count()) === 0, "empty answer removed");
    expectEqual(await page.locator('[data-role="user"]').count(), 1, "question stays");

    await ask(page, "second");
    await send(page, { type: "Token", data: "partial answer" });
    await page.getByText("partial answer").waitFor();
    await page.getByRole("button", { name: "Stop generating" }).click();
    await page.locator('[data-role="assistant"]').getByRole("button", { name: "Copy message" }).waitFor();
    expectEqual(await assistantText(page), "partial answer", "partial text kept");
    expectEqual((await calls(page, "cancel_generation")).length, 2, "cancel_generation per stop");
  },

  async "error answers show the card by kind, with the hint and its command chip"(env, url) {
    const { page } = await openPage(env, url, { setup: holdAsk });
    await show(page);
    const cases = [
      ["NotRunning", "Ollama is not running\nStart it and try again.", "rgb(239, 68, 68)"],
      ["ModelNotFound", "Model not found\nRun: ollama pull gemma4:e2b in a terminal", "rgb(245, 158, 11)"],
      ["Other", "Rate limited", "rgba(255, 255, 255, 0.2)"],
      ["Unknown", "Odd\nhint", ""],
    ];
    for (const [kind, message, color] of cases) {
      await ask(page, `q ${kind}`);
      await send(page, { type: "Token", data: "streamed text" }, { type: "Error", data: { kind, message } });
      await page.evaluate(() => window.__finishAsk());
      const card = page.locator(`.error-card[data-kind="${kind}"]`);
      await card.waitFor();
      const bar = await card.locator(".error-card-bar").evaluate((el) => el.style.background);
      expectEqual(bar, color, `${kind}: bar colour`);
      expectEqual(await card.locator(".error-card-title").innerText(), message.split("\n")[0], `${kind}: title`);
      expectEqual(await card.locator(".error-card-hint").count(), message.includes("\n") ? 1 : 0, `${kind}: hint`);
    }
    expectEqual(await page.locator(".error-hint-chip").allInnerTexts(), ["ollama pull gemma4:e2b"], "chip");
    expectEqual(await page.getByText("streamed text").count(), 0, "streamed text replaced");
    expectEqual(
      await page.locator('[data-role="assistant"]').getByRole("button", { name: "Copy message" }).count(),
      0,
      "no copy button under error cards",
    );
  },

  async "a call that fails or resolves without an ending chunk leaves the page ready"(env, url) {
    const { page } = await openPage(env, url, { setup: holdAsk });
    await show(page);
    await ask(page, "one");
    await send(page, { type: "Token", data: "half" });
    await page.evaluate(() => window.__finishAsk());
    await page.locator('.error-card[data-kind="Other"]').getByText("Something went wrong").waitFor();
    await page.getByRole("textbox", { name: "Message" }).fill("two");
    await page.getByRole("button", { name: "Send message" }).waitFor();
    await page.evaluate(() => window.__fakeHost.handle("ask_ollama", () => Promise.reject("Failed to read image")));
    await page.getByRole("textbox", { name: "Message" }).press("Enter");
    await waitUntil(async () => (await page.locator(".error-card").count()) === 2, "second error card");
    expectEqual(await page.getByText("Failed to read image").count(), 0, "the command's own text is not shown");
  },

  async "a user message highlights a trigger once; the header's window buttons work"(env, url) {
    const { page } = await openPage(env, url, { setup: holdAsk });
    await show(page);
    await ask(page, "/think why /think again");
    await page.locator(".command-highlight").first().waitFor();
    expectEqual(await page.locator(".command-highlight").allInnerTexts(), ["/think"], "one highlight");
    expectEqual((await calls(page, "ask_ollama"))[0].args.think, true, "think flag sent");
    await page.getByRole("button", { name: "Close window" }).waitFor();
    await page.getByRole("button", { name: "Minimize window" }).click();
    await page.evaluate(() => window.__fakeHost.waitForCalls("plugin:window|minimize"));
    await page.getByRole("button", { name: "Close window" }).click();
    await page.evaluate(() => window.__fakeHost.waitForCalls("plugin:window|hide"));
    expectEqual((await calls(page, "notify_overlay_hidden")).length, 2, "close button closes like Escape");
  },
});
