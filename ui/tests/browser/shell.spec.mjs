// The overlay shell in Chromium with the fake bridge: handshake, show, hide, keys, sizing, drag.
import { calls, expect, expectEqual, openPage, show, suite, waitUntil } from "./support/harness.mjs";

const visibilityPayload = (state, text = null) => ({
  state,
  selected_text: text,
  window_x: null,
  window_y: null,
  screen_bottom_y: null,
});

async function streamAnswer(page, chunks, { end = { type: "Done" } } = {}) {
  await page.evaluate(
    ({ chunks, end }) => {
      const call = window.__fakeHost.lastCall("ask_ollama");
      for (const chunk of chunks) window.__fakeHost.send(call.args.onEvent, chunk);
      if (end) {
        window.__fakeHost.send(call.args.onEvent, end);
        window.__finishAsk?.();
      }
    },
    { chunks, end },
  );
}

// ask_ollama stays open until the test resolves it through window.__finishAsk.
function holdAsk() {
  window.__fakeHost.handle(
    "ask_ollama",
    () =>
      new Promise((resolve) => {
        window.__finishAsk = () => resolve(null);
      }),
  );
}

async function ask(page, text) {
  const box = page.getByRole("textbox", { name: "Message" });
  await box.fill(text);
  await box.press("Enter");
  await page.evaluate(() => window.__fakeHost.waitForCalls("ask_ollama"));
}

export default suite("shell", {
  async "start-up asks settings, listens in order, then reports ready; later registrations repeat it"(env, url) {
    const { page } = await openPage(env, url, { setup: holdAsk });
    await page.evaluate(() => window.__fakeHost.waitForCalls("notify_frontend_ready"));
    const order = (await page.evaluate(() => window.__fakeHost.calls.map((c) => [c.cmd, c.args.event ?? null])))
      .filter(([cmd]) => !cmd.startsWith("plugin:window"));
    expectEqual(
      order.slice(0, 5),
      [
        ["get_model_config", null],
        ["get_api_key_status", null],
        ["plugin:event|listen", "tovra://visibility"],
        ["plugin:event|listen", "tovra://onboarding"],
        ["notify_frontend_ready", null],
      ],
      "handshake order",
    );
    await show(page);
    await page.evaluate(() => window.__fakeHost.clearCalls());
    await ask(page, "hello");
    await page.evaluate(() => window.__fakeHost.waitForCalls("notify_frontend_ready"));
    const again = (await page.evaluate(() => window.__fakeHost.calls.map((c) => [c.cmd, c.args.event ?? null])))
      .filter(([cmd]) => cmd.startsWith("plugin:event") || cmd === "notify_frontend_ready");
    expectEqual(
      again.map(([cmd, event]) => `${cmd} ${event ?? ""}`.trim()),
      [
        "plugin:event|unlisten tovra://visibility",
        "plugin:event|unlisten tovra://onboarding",
        "plugin:event|listen tovra://visibility",
        "plugin:event|listen tovra://onboarding",
        "notify_frontend_ready",
      ],
      "listeners re-registered when generation starts",
    );
    expectEqual(await page.evaluate(() => window.__fakeHost.listenerCount("tovra://visibility")), 1, "one listener");
  },

  async "settings that never answer hold neither the handshake nor the overlay"(env, url) {
    const hang = () => {
      for (const cmd of ["get_model_config", "get_api_key_status"]) window.__fakeHost.handle(cmd, () => new Promise(() => {}));
    };
    const { page } = await openPage(env, url, { setup: hang });
    await waitUntil(async () => (await calls(page, "notify_frontend_ready")).length > 0, "notify_frontend_ready");
    await show(page);
    // With the key status unknown the key counts as absent: the request meets the key notice.
    const box = page.getByRole("textbox", { name: "Message" });
    await box.fill("hello");
    await box.press("Enter");
    await page.getByText("API key Required. Use /key to Unlock Plenx").waitFor();
  },

  async "the transcript's code loads after the overlay's first frame, before any question"(env, url) {
    const { page } = await openPage(env, url, { setup: holdAsk });
    const chunks = [];
    page.on("request", (request) => chunks.push(new URL(request.url()).pathname));
    await page.waitForFunction(() => window.__fakeHost.listenerCount("tovra://visibility") > 0);
    await page.waitForTimeout(500);
    expect(!chunks.some((path) => path.includes("/ChatView-")), `loaded while hidden: ${chunks}`);
    await show(page);
    await waitUntil(() => chunks.some((path) => path.includes("/ChatView-")), "the transcript's chunk");
    expectEqual(await calls(page, "ask_ollama"), [], "no question asked");
  },

  async "a show resets query, quote, transcript and calls reset_conversation"(env, url) {
    const { page } = await openPage(env, url, { setup: holdAsk });
    await show(page, "first quote");
    await page.getByText("“first quote”").waitFor();
    await ask(page, "question one");
    await streamAnswer(page, [{ type: "Token", data: "answer one" }]);
    await page.getByText("answer one").waitFor();
    await page.getByRole("textbox", { name: "Message" }).fill("draft");
    const resetsBefore = (await calls(page, "reset_conversation")).length;
    await page.evaluate((p) => window.__fakeHost.emit("tovra://visibility", p), visibilityPayload("hide-request"));
    await page.waitForTimeout(450);
    await page.evaluate((p) => window.__fakeHost.emit("tovra://visibility", p), visibilityPayload("show", "second"));
    await page.getByText("“second”").waitFor();
    expectEqual(await page.getByRole("textbox", { name: "Message" }).inputValue(), "", "query cleared");
    expectEqual(await page.getByText("answer one").count(), 0, "transcript cleared");
    expect((await calls(page, "reset_conversation")).length > resetsBefore, "reset_conversation called");
    await waitUntil(
      () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Message"),
      "text box focused",
    );
  },

  async "Escape, Ctrl+W and Cmd+W hide after 350 ms with both notify_overlay_hidden calls"(env, url) {
    const { page } = await openPage(env, url);
    await show(page);
    // Ctrl+W goes in as a DOM event: Chromium would take the real key to close its tab.
    const presses = {
      Escape: () => page.getByRole("textbox", { name: "Message" }).press("Escape"),
      "Ctrl+W": () =>
        page.getByRole("textbox", { name: "Message" }).dispatchEvent("keydown", { key: "w", ctrlKey: true, bubbles: true }),
      "Cmd+W": () =>
        page.getByRole("textbox", { name: "Message" }).dispatchEvent("keydown", { key: "w", metaKey: true, bubbles: true }),
    };
    for (const [key, press] of Object.entries(presses)) {
      await page.evaluate(() => window.__fakeHost.clearCalls());
      await press();
      const early = await page.evaluate(() => window.__fakeHost.calls.map((c) => c.cmd));
      expectEqual(early.filter((c) => c === "notify_overlay_hidden").length, 1, `${key}: first notify at once`);
      expect(!early.includes("plugin:window|hide"), `${key}: window not hidden at once`);
      await page.evaluate(() => window.__fakeHost.waitForCalls("plugin:window|hide"));
      const log = await page.evaluate(() => window.__fakeHost.calls);
      const first = log.find((c) => c.cmd === "notify_overlay_hidden").at;
      const hide = log.find((c) => c.cmd === "plugin:window|hide").at;
      expect(hide - first >= 340, `${key}: hide after about 350 ms, was ${hide - first}`);
      expectEqual(log.filter((c) => c.cmd === "notify_overlay_hidden").length, 2, `${key}: second notify`);
      await show(page);
    }
  },

  async "Ctrl+Shift+W is not the close key"(env, url) {
    const { page } = await openPage(env, url);
    await show(page);
    await page.evaluate(() => window.__fakeHost.clearCalls());
    const box = page.getByRole("textbox", { name: "Message" });
    for (const modifier of [{ ctrlKey: true }, { metaKey: true }]) {
      await box.dispatchEvent("keydown", { key: "W", shiftKey: true, ...modifier, bubbles: true });
    }
    await page.waitForTimeout(450);
    const log = await page.evaluate(() => window.__fakeHost.calls.map((c) => c.cmd));
    expect(!log.includes("notify_overlay_hidden") && !log.includes("plugin:window|hide"), `not closed: ${log}`);
    expectEqual(await box.count(), 1, "the overlay stays");
  },

  async "a show right after the window hid takes what is typed at once"(env, url) {
    // The column's spring outlasts the 350 ms hide, and a hidden window gets no frames to end
    // it: a user who calls the overlay up again and types at once must not type into it.
    const { page } = await openPage(env, url);
    await show(page);
    await page.getByRole("textbox", { name: "Message" }).press("Escape");
    await page.evaluate(() => window.__fakeHost.waitForCalls("plugin:window|hide"));
    await page.evaluate((p) => window.__fakeHost.emit("tovra://visibility", p), visibilityPayload("show"));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.keyboard.type("explain this");
    await page.waitForTimeout(800);
    const boxes = page.getByRole("textbox", { name: "Message" });
    expectEqual(await boxes.count(), 1, "one text box");
    expectEqual(await boxes.inputValue(), "explain this", "the typed text");
  },

  async "keys typed before the page learns of a show go to the box the show makes"(env, url) {
    // The window is up and focused before the show's event reaches the page.
    const { page } = await openPage(env, url);
    await show(page);
    await page.getByRole("textbox", { name: "Message" }).fill("an old question");
    await page.keyboard.press("Escape");
    await page.evaluate(() => window.__fakeHost.waitForCalls("notify_overlay_hidden", 2));
    await page.keyboard.type("expl");
    await page.evaluate((p) => window.__fakeHost.emit("tovra://visibility", p), visibilityPayload("show"));
    await page.keyboard.type("ain this");
    const box = page.getByRole("textbox", { name: "Message" });
    await waitUntil(async () => (await box.inputValue()) === "explain this", `every typed character, in order (${await box.inputValue()})`);
  },

  async "keys typed while nothing has the focus go to the message box"(env, url) {
    // The overlay comes up focused a frame after it is shown; a click on an empty part of the
    // shell leaves nothing focused too.
    const { page } = await openPage(env, url);
    await show(page);
    const box = page.getByRole("textbox", { name: "Message" });
    await box.evaluate((element) => element.blur());
    await page.keyboard.type("explain this");
    expectEqual(await box.inputValue(), "explain this", "every typed character");
    await box.evaluate((element) => element.blur());
    await page.keyboard.press("Control+a");
    expectEqual(await page.evaluate(() => document.activeElement === document.body), true, "a shortcut takes no focus");
  },

  async "a show during the hide cancels it and resets"(env, url) {
    const { page } = await openPage(env, url, { setup: holdAsk });
    await show(page);
    await ask(page, "question");
    await streamAnswer(page, [{ type: "Token", data: "an answer" }]);
    await page.getByText("an answer").waitFor();
    await page.evaluate(() => window.__fakeHost.clearCalls());
    await page.keyboard.press("Escape");
    await page.waitForTimeout(150);
    await page.evaluate((p) => window.__fakeHost.emit("tovra://visibility", p), visibilityPayload("show"));
    await page.waitForTimeout(500);
    const log = await page.evaluate(() => window.__fakeHost.calls.map((c) => c.cmd));
    expect(!log.includes("plugin:window|hide"), "window not hidden");
    expectEqual(log.filter((c) => c === "notify_overlay_hidden").length, 1, "only the immediate notify");
    expect(log.includes("reset_conversation"), "reset on show");
    expectEqual(await page.getByText("an answer").count(), 0, "transcript empty");
    await page.getByRole("textbox", { name: "Message" }).waitFor();
  },

  async "the window never shrinks while generating and may shrink after"(env, url) {
    const { page } = await openPage(env, url, { setup: holdAsk });
    await show(page);
    await ask(page, "long one");
    const long = Array.from({ length: 12 }, (_, i) => `Paragraph ${i}\n\n`).join("");
    await streamAnswer(page, [{ type: "Token", data: long }], { end: null });
    await page.getByText("Paragraph 11").waitFor();
    await page.waitForTimeout(100);
    const heights = async () =>
      (await calls(page, "plugin:window|set_size")).map((c) => {
        expectEqual(c.args.width, 600, "width is always 600");
        return c.args.height;
      });
    const tall = Math.max(...(await heights()));
    const countBefore = (await heights()).length;
    // The transcript shrinks while the answer still streams: the shell gets smaller.
    await page.evaluate(() => {
      document.querySelector(".chat-list").style.maxHeight = "80px";
    });
    await page.waitForTimeout(150);
    const during = (await heights()).slice(countBefore);
    expect(during.every((h) => h >= tall), `no shrink while generating: ${during} vs ${tall}`);
    await streamAnswer(page, [], { end: { type: "Done" } });
    await page.evaluate(() => window.__finishAsk());
    await page.evaluate(() => {
      document.querySelector(".chat-list").style.maxHeight = "60px";
    });
    await waitUntil(async () => (await heights()).at(-1) < tall, "shrinks after the answer ended");
  },

  async "a window drag starts only on empty areas"(env, url) {
    const { page } = await openPage(env, url);
    await show(page, "quoted words");
    const drags = async () => (await calls(page, "plugin:window|start_dragging")).length;
    await page.getByRole("textbox", { name: "Message" }).click();
    await page.getByRole("button", { name: "Take screenshot" }).click({ force: true, trial: false }).catch(() => {});
    await page.locator(".composer-quote").click();
    await page.locator(".send-button svg, .icon-button svg").first().dispatchEvent("mousedown");
    expectEqual(await drags(), 0, "no drag from text box, button, icon or selectable text");
    await page.mouse.move(5, 650);
    await page.mouse.down();
    await page.mouse.up();
    await waitUntil(async () => (await drags()) === 1, "drag from the empty margin");
  },

  async "the stored theme picks the shell's borders and shadow; an unknown value falls back to black"(env, url) {
    const looks = [
      ["black", "theme-black", ["rgba(110, 110, 110, 0.22)", "rgba(110, 110, 110, 0.22)", "rgba(110, 110, 110, 0.22)"], "0px 6px 20px"],
      ["dark-blue", "theme-dark-blue", ["rgba(86, 140, 221, 0.32)", "rgba(86, 140, 221, 0.32)", "rgba(86, 140, 221, 0.32)"], "0px 6px 20px"],
      ["tinted-liquid", "theme-tinted-liquid", ["rgba(160, 210, 255, 0.24)", "rgba(127, 186, 244, 0.2)", "rgba(88, 132, 181, 0.22)"], "0px 18px 40px"],
      ["brouw", "theme-brouw", ["rgba(176, 122, 78, 0.32)", "rgba(176, 122, 78, 0.32)", "rgba(176, 122, 78, 0.32)"], "0px 6px 20px"],
      ["dark blue", "theme-black", ["rgba(110, 110, 110, 0.22)", "rgba(110, 110, 110, 0.22)", "rgba(110, 110, 110, 0.22)"], "0px 6px 20px"],
    ];
    for (const [stored, cls, borders, shadow] of looks) {
      const { page } = await openPage(env, url, { storage: { "idrevan-ui-theme": stored } });
      await show(page);
      const look = await page.evaluate(() => {
        const style = getComputedStyle(document.querySelector(".morphing-container"));
        return {
          cls: document.querySelector(".overlay-root").classList[1],
          borders: [style.borderLeftColor, style.borderRightColor, style.borderBottomColor],
          top: style.borderTopColor,
          shadow: style.boxShadow,
        };
      });
      expectEqual(look.cls, cls, `${stored}: class`);
      expectEqual(look.borders, borders, `${stored}: side borders`);
      expectEqual(look.top, "rgba(255, 255, 255, 0.14)", `${stored}: top border`);
      expect(look.shadow.includes(shadow), `${stored}: shadow ${look.shadow}`);
    }
  },
});
