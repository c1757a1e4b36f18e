// Slash commands in Chromium with the fake bridge: the suggestion list and the theme picker by
// keyboard and mouse, the /ui and /key notices, and /screen's success, failure and abandon.
import { calls, expect, expectEqual, openPage, show, suite, waitUntil } from "./support/harness.mjs";

const shots = process.env.TOVRA_SHOTS_DIR;

const box = (page) => page.getByRole("textbox", { name: "Message" });
const options = (page) =>
  page.getByRole("listbox", { name: "Command suggestions" }).getByRole("option").evaluateAll((rows) =>
    rows.map((row) => `${row.getAttribute("aria-selected") === "true" ? "*" : ""}${row.children[1].textContent}`),
  );
const listShown = (page) => page.getByTestId("command-suggestions").count();
const notice = (page, kind) => page.locator(`.notice-${kind}`).textContent({ timeout: 2000 });
const rootClass = (page) => page.locator(".overlay-root").getAttribute("class");

/** Waits (at most 5 s) until `cmd` has been called `count` times. */
const called = (page, cmd, count = 1) =>
  waitUntil(async () => (await calls(page, cmd)).length >= count, `${count} × ${cmd}`);

async function type(page, text) {
  await box(page).fill("");
  await box(page).pressSequentially(text);
}

// capture_full_screen_command answers only when the test calls window.__finishCapture.
function holdCapture() {
  window.__fakeHost.handle(
    "capture_full_screen_command",
    () =>
      new Promise((resolve, reject) => {
        window.__finishCapture = (path) => resolve(path);
        window.__failCapture = (error) => reject(error);
      }),
  );
}

export default suite("commands", {
  async "the suggestion list by keyboard: arrows wrap, Tab and Enter complete, Escape dismisses"(env, url) {
    const { page } = await openPage(env, url);
    await show(page);
    await type(page, "/t");
    expectEqual(await options(page), ["*/think", "/translate", "/tldr", "/todos"], "rows for /t");
    if (shots) await page.screenshot({ path: `${shots}/suggestions.png` });
    await box(page).press("ArrowDown");
    expectEqual((await options(page))[1], "*/translate", "down moves");
    await box(page).press("ArrowUp");
    await box(page).press("ArrowUp");
    expectEqual((await options(page))[3], "*/todos", "up wraps to the last row");
    await box(page).press("Tab");
    expectEqual(await box(page).inputValue(), "/todos ", "Tab applies the row");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Message"), "focus stays");

    await type(page, "/tl");
    await box(page).press("Enter");
    expectEqual(await box(page).inputValue(), "/tldr ", "Enter completes a partial trigger");
    expectEqual((await calls(page, "ask_ollama")).length, 0, "nothing sent");

    await box(page).pressSequentially("x /t");
    expectEqual(await options(page), ["*/think", "/translate", "/todos"], "a used trigger is not offered again");

    await page.evaluate(() => window.__fakeHost.clearCalls());
    await box(page).press("Escape");
    await waitUntil(async () => (await listShown(page)) === 0, "Escape closes the list");
    expectEqual((await calls(page, "notify_overlay_hidden")).length, 0, "the overlay stays");
    await box(page).pressSequentially("h");
    expectEqual(await options(page), ["*/think"], "an edit reopens it");
    await box(page).press("Escape");
    await box(page).press("Escape");
    expectEqual((await calls(page, "notify_overlay_hidden")).length, 1, "a second Escape closes the overlay");
  },

  async "a full trigger and Enter submits; a mouse-down on a row applies it"(env, url) {
    const { page } = await openPage(env, url);
    await show(page, "some selected text");
    await type(page, "/tldr");
    await box(page).press("Enter");
    await called(page, "ask_ollama");
    const [call] = await calls(page, "ask_ollama");
    expect(call.args.message.startsWith("Summarize the following text into a TL;DR."), "template sent");
    expect(call.args.message.endsWith("Text: some selected text"), "with the quote as input");
    await page.getByText("/tldr", { exact: true }).first().waitFor();

    await page.evaluate(() => window.__fakeHost.emit("tovra://visibility", { state: "show", selected_text: null }));
    await type(page, "please /re");
    await page.getByRole("option").nth(1).dispatchEvent("mousedown");
    expectEqual(await box(page).inputValue(), "please /refine ", "row applied");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Message"), "focus stays");
  },

  async "the theme picker completes through aliases, then sets the theme"(env, url) {
    const { page } = await openPage(env, url);
    await show(page);
    await type(page, "/ui ");
    expectEqual(await options(page), ["*/ui tinted liquid", "/ui brouw", "/ui dark blue", "/ui black"], "all four");
    await box(page).pressSequentially("bl");
    expectEqual(await options(page), ["*/ui dark blue", "/ui black"], "alias blue first, then black");
    await box(page).press("ArrowDown");
    await box(page).press("Enter");
    expectEqual(await box(page).inputValue(), "/ui black ", "Enter completes");
    await box(page).press("Enter");
    expectEqual(await notice(page, "success"), "UI theme set to black", "notice");
    expectEqual(await box(page).inputValue(), "", "query cleared");

    await type(page, "/ui blue");
    await box(page).press("Enter");
    expectEqual(await box(page).inputValue(), "/ui dark blue ", "alias completed to the theme's value");
    await box(page).press("Enter");
    expectEqual(await notice(page, "success"), "UI theme set to dark-blue", "dark-blue notice");
    expect((await rootClass(page)).includes("theme-dark-blue"), "theme class applied");
    expectEqual(await page.evaluate(() => localStorage.getItem("idrevan-ui-theme")), "dark-blue", "stored");

    await type(page, "/ui tinted");
    await box(page).press("Escape");
    await page.getByRole("button", { name: "Send message" }).click();
    expectEqual(
      await notice(page, "error"),
      "Usage: /ui tinted liquid | brouw | dark blue | black",
      "a picker alias alone is refused",
    );
    expectEqual(await box(page).inputValue(), "/ui tinted", "query stays");
    await type(page, "/ui  Tinted   LIQUID");
    await box(page).press("Escape");
    await page.getByRole("button", { name: "Send message" }).click();
    expectEqual(await notice(page, "success"), "UI theme set to tinted liquid", "tinted liquid notice");
  },

  async "/key: usage, prefix, the answer as success and an error as it comes"(env, url) {
    const { page } = await openPage(env, url, {
      setup: () => window.__fakeHost.handle("get_api_key_status", () => false),
    });
    await show(page);
    await type(page, "hello");
    await box(page).press("Enter");
    expectEqual(await notice(page, "error"), "API key Required. Use /key to Unlock Plenx", "missing key");
    expectEqual(await box(page).inputValue(), "hello", "query stays");

    await type(page, "/key");
    await box(page).press("Escape");
    await box(page).press("Enter");
    expectEqual(await notice(page, "error"), "Usage: /key <key-suffix>", "usage");

    await page.evaluate(() =>
      window.__fakeHost.handle("set_openrouter_api_key", (args) => {
        if (args.apiKey.endsWith("bad")) throw "failed to write .env file: Permission denied";
        return "OpenRouter API key saved to .env for Idrevan Plenx";
      }),
    );
    await type(page, "/key bad");
    await box(page).press("Enter");
    expectEqual(await notice(page, "error"), "failed to write .env file: Permission denied", "error shown");
    expectEqual(await box(page).inputValue(), "", "query cleared without waiting");

    await type(page, "/key sk-or-v1-good");
    await box(page).press("Enter");
    expectEqual(await notice(page, "success"), "OpenRouter API key saved to .env for Idrevan Plenx", "answer shown");
    expectEqual(
      (await calls(page, "set_openrouter_api_key")).map((c) => c.args.apiKey),
      ["sk-or-v1-bad", "sk-or-v1-good"],
      "prefix added only where missing",
    );
    await type(page, "hello");
    await box(page).press("Enter");
    await called(page, "ask_ollama");
  },

  async "/screen: a placeholder while capturing, then the request with the capture"(env, url) {
    const { page } = await openPage(env, url, { setup: holdCapture });
    await show(page, "context text");
    await type(page, "/screen what is on it?");
    await box(page).press("Enter");
    await page.getByRole("status", { name: "Capturing screen..." }).waitFor();
    expectEqual((await calls(page, "ask_ollama")).length, 0, "nothing sent yet");
    expect(await box(page).isDisabled(), "text box disabled while capturing");
    await page.evaluate(() => window.__finishCapture("C:\\data\\images\\cap.jpg"));
    await called(page, "ask_ollama");
    const [call] = await calls(page, "ask_ollama");
    expectEqual(
      [call.args.message, call.args.quotedText, call.args.imagePaths, call.args.think],
      ["/screen what is on it?", "context text", ["C:\\data\\images\\cap.jpg"], false],
      "request with the capture",
    );
  },

  async "/screen: a failed capture brings back the query and the quote with the error"(env, url) {
    const { page } = await openPage(env, url, { setup: holdCapture });
    await show(page, "the quote");
    await type(page, "/think /screen why");
    await box(page).press("Enter");
    await called(page, "capture_full_screen_command");
    await page.evaluate(() => window.__failCapture("Screen capture failed\nno display"));
    expectEqual(await notice(page, "error"), "Screen capture failed\nno display", "error shown");
    await waitUntil(async () => (await box(page).inputValue()) === "/think /screen why", "query restored");
    await page.getByText("“the quote”").waitFor();
    expectEqual((await calls(page, "ask_ollama")).length, 0, "nothing sent");
  },

  async "/screen: the stop button or a hide abandons the capture, which then sends nothing"(env, url) {
    const { page } = await openPage(env, url, { setup: holdCapture });
    await show(page);
    await type(page, "/screen first");
    await box(page).press("Enter");
    await called(page, "capture_full_screen_command");
    await page.getByRole("button", { name: "Stop generating" }).click();
    await waitUntil(async () => (await box(page).inputValue()) === "/screen first", "query back after stop");
    await page.evaluate(() => window.__finishCapture("C:\\images\\a.jpg"));
    await page.waitForTimeout(100);
    expectEqual((await calls(page, "ask_ollama")).length, 0, "stopped capture sends nothing");

    await box(page).press("Enter");
    await called(page, "capture_full_screen_command", 2);
    await page.evaluate(() => window.__fakeHost.emit("tovra://visibility", { state: "hide-request", selected_text: null }));
    await page.evaluate(() => window.__finishCapture("C:\\images\\b.jpg"));
    await page.waitForTimeout(100);
    expectEqual((await calls(page, "ask_ollama")).length, 0, "capture abandoned by the hide sends nothing");
  },
});
