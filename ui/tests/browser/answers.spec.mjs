// How answers are drawn in Chromium with the fake bridge, streamed and reopened: definitions that
// come in a later piece, lists and tables of any length, and a copy of what is drawn.
import { calls, expect, expectEqual, openPage, show, suite, waitUntil } from "./support/harness.mjs";

// ask_ollama answers when the test calls window.__finishAsk(); the history holds one stored
// conversation whose answer is window.__storedAnswer.
function answerHost() {
  const host = window.__fakeHost;
  host.handle(
    "ask_ollama",
    () =>
      new Promise((resolve) => {
        window.__finishAsk = () => resolve(null);
      }),
  );
  // Each answer stored is a conversation of its own, so that opening it opens it anew.
  host.handle("list_conversations", () => [
    { id: `c-${window.__storedCount ?? 0}`, title: "Stored answer", model: "m", updated_at: Date.now(), message_count: 2 },
  ]);
  host.handle("load_conversation", () => [
    { id: "u", role: "user", content: "Answer it.", quoted_text: null, image_paths: null, thinking_content: null, created_at: 1 },
    { id: "a", role: "assistant", content: window.__storedAnswer, quoted_text: null, image_paths: null, thinking_content: null, created_at: 2 },
  ]);
  // The texts the newest answer showed, a frame at a time.
  window.__shown = [];
  (function look() {
    const view = [...document.querySelectorAll('[data-role="assistant"] .markdown-view')].at(-1);
    const text = view?.innerText.trim();
    if (text !== undefined && window.__shown.at(-1) !== text) window.__shown.push(text);
    requestAnimationFrame(look);
  })();
}

const send = (page, ...chunks) =>
  page.evaluate((list) => {
    const call = window.__fakeHost.lastCall("ask_ollama");
    for (const chunk of list) window.__fakeHost.send(call.args.onEvent, chunk);
  }, chunks);

// The text in pieces of `size`, one event each, a few milliseconds apart, then the end.
const stream = (page, text, size) =>
  page.evaluate(
    async ([whole, step]) => {
      const call = window.__fakeHost.lastCall("ask_ollama");
      for (let at = 0; at < whole.length; at += step) {
        window.__fakeHost.send(call.args.onEvent, { type: "Token", data: whole.slice(at, at + step) });
        await new Promise((resolve) => setTimeout(resolve, 2));
      }
      window.__fakeHost.send(call.args.onEvent, { type: "Done" });
      window.__finishAsk();
    },
    [text, size],
  );

async function ask(page, text) {
  const count = (await calls(page, "ask_ollama")).length;
  const box = page.getByRole("textbox", { name: "Message" });
  await box.fill(text);
  await box.press("Enter");
  await waitUntil(async () => (await calls(page, "ask_ollama")).length > count, "ask_ollama called");
}

async function reopen(page, text) {
  await page.evaluate((stored) => {
    window.__storedAnswer = stored;
    window.__storedCount = (window.__storedCount ?? 0) + 1;
  }, text);
  await page.getByRole("button", { name: "Open history" }).click();
  await page.getByRole("button", { name: "Stored answer" }).click();
  // An unsaved transcript asks first.
  const opened = page.locator('[data-role="user"]', { hasText: "Answer it." });
  await page.getByRole("button", { name: "Just Switch" }).or(opened).first().waitFor();
  if (await page.getByRole("button", { name: "Just Switch" }).count()) await page.getByRole("button", { name: "Just Switch" }).click();
  await opened.waitFor();
}

const answerView = (page) => page.locator('[data-role="assistant"] .markdown-view').last();

// The list's items drawn, and those of its pieces still shown as their text, which are drawn as
// the reader nears them.
const listItems = (page) =>
  answerView(page).evaluate((view) => ({
    drawn: view.querySelectorAll(":scope > ul > .markdown-piece-box > li").length,
    waiting: [...view.querySelectorAll(":scope > ul > [data-markdown-waiting]")].reduce(
      (sum, piece) => sum + piece.textContent.split("\n").filter((line) => line.startsWith("- ")).length,
      0,
    ),
  }));

// Scrolls each piece still shown as its text into view until every one is drawn.
async function drawAll(page) {
  await waitUntil(
    () =>
      answerView(page).evaluate((view) => {
        const waiting = view.querySelector("[data-markdown-waiting]");
        waiting?.scrollIntoView({ block: "center" });
        return !waiting && !view.querySelector("pre[data-plain-text]");
      }),
    "every piece drawn",
    60_000,
  );
}

const words = (i) => `item ${i} with **marks**, \`code\` and a [link](https://example.com/${i})`;
const list = (count) => Array.from({ length: count }, (_, i) => `- ${words(i)}`).join("\n") + "\n";
const table = (rows) =>
  "| name | value | note |\n|:---|---:|:---:|\n" +
  Array.from({ length: rows }, (_, i) => `| row ${i} | ${i * 7} | \`${i}\` and *more* |`).join("\n") +
  "\n";

// Selects from the first text node holding `from` (at it) to the end of the last one holding `to`
// in the newest answer, copies, and answers what the clipboard then holds.
const copyBetween = (page, from, to) =>
  page.evaluate(
    async ([first, last]) => {
      const view = [...document.querySelectorAll('[data-role="assistant"] .markdown-view')].at(-1);
      const texts = [];
      const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) texts.push(walker.currentNode);
      const start = texts.find((node) => node.nodeValue.includes(first));
      const end = texts.findLast((node) => node.nodeValue.includes(last));
      const range = document.createRange();
      range.setStart(start, start.nodeValue.indexOf(first));
      range.setEnd(end, end.nodeValue.indexOf(last) + last.length);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      document.execCommand("copy");
      return navigator.clipboard.readText();
    },
    [from, to],
  );

export default suite("answers", {
  async "reference links and footnotes whose definitions come 400 ms later are drawn as the answer reopened is"(env, url) {
    const { page, errors } = await openPage(env, url, { setup: answerHost });
    await show(page);
    await ask(page, "cite it");
    const text = "See [docs][d] and note[^n].\n\n[d]: https://example.com/docs\n[^n]: The note.";
    await send(page, { type: "Token", data: "See [docs][d] and note[^n]." });
    await page.getByText("See [docs][d] and note[^n].").waitFor();
    await page.waitForTimeout(400);
    await send(page, { type: "Token", data: text.slice("See [docs][d] and note[^n].".length) }, { type: "Done" });
    await page.evaluate(() => window.__finishAsk());
    const view = answerView(page);
    await view.locator('a[href="https://example.com/docs"]', { hasText: "docs" }).waitFor();
    await view.locator("sup a[data-footnote-ref]", { hasText: "1" }).waitFor();
    await view.locator("section[data-footnotes] li", { hasText: "The note." }).waitFor();
    expectEqual(await view.innerText().then((drawn) => ["[docs]", "[d]", "[^n]"].filter((raw) => drawn.includes(raw))), [], "no source left");
    const shown = await page.evaluate(() => window.__shown);
    expectEqual(shown.slice(1, 2), ["See [docs][d] and note[^n]."], "the text shown before its definitions came");
    expectEqual(shown.slice(1).filter((text) => text === ""), [], "the answer never went blank meanwhile");
    expectEqual(shown.at(-1), "See docs and note1.\n\nFootnotes\nThe note. ↩", "the text drawn with its definitions");
    const streamed = await view.innerHTML();

    await reopen(page, text);
    await answerView(page).locator("section[data-footnotes]").waitFor();
    expectEqual(await answerView(page).innerHTML(), streamed, "the streamed answer drawn as the reopened one");
    expectEqual(errors, [], "no page errors");
  },

  async "a 2,500-item list and a 1 MB list streamed, and a 5,000-row table and an ordered list reopened, are drawn whole as one list or table"(env, url) {
    const { page, errors } = await openPage(env, url, { setup: answerHost });
    await show(page);
    const cases = [
      { name: "2,500 items in one piece", text: list(2500), size: Infinity, items: 2500, whole: true },
      { name: "a 1 MB list in 16 KB pieces", text: list(15_000), size: 16_384, items: 15_000, whole: false },
    ];
    expect(cases[1].text.length > 1_000_000, "the long list is over 1 MB");
    for (const { name, text, size, items, whole } of cases) {
      await ask(page, `send ${name}`);
      await stream(page, text, size);
      await page.getByRole("button", { name: "Send message" }).or(page.getByRole("textbox", { name: "Message" })).first().waitFor();
      const view = answerView(page);
      const last = view.locator(":scope > ul > .markdown-piece-box > li").last();
      // The pieces a stream outran the worker with are built after it ends: seconds on a loaded machine.
      await waitUntil(
        async () => (await last.innerText()) === `item ${items - 1} with marks, code and a link`,
        `${name}: the last item drawn`,
        60_000,
      );
      expectEqual(await view.locator(":scope > *").evaluateAll((children) => children.map((child) => child.tagName)), ["UL"], `${name}: one list`);
      expectEqual(await view.locator("pre[data-plain-text]").count(), 0, `${name}: nothing left as plain text`);
      if (whole) await drawAll(page);
      const { drawn, waiting } = await listItems(page);
      expectEqual(drawn + waiting, items, `${name}: every item drawn or in a piece drawn when neared`);
      if (whole) expectEqual(waiting, 0, `${name}: every item drawn`);
      // The reader jumps to the answer's top: the first items are drawn there.
      await view.evaluate((element) => element.scrollIntoView({ block: "start" }));
      await view.locator(":scope > ul > .markdown-piece-box > li", { hasText: "item 0 with marks" }).waitFor();
    }

    await reopen(page, table(5000));
    await drawAll(page);
    const view = answerView(page);
    expectEqual(await view.locator("table").count(), 1, "one table");
    expectEqual(await view.locator("thead th").allInnerTexts(), ["name", "value", "note"], "its head once");
    expectEqual(await view.locator("tbody > tr").count(), 5000, "every row");
    expectEqual(await view.locator("tbody > tr").last().innerText(), "row 4999\t34993\t4999 and more", "the last row drawn");
    // Its head and pieces are laid out apart, in the same columns.
    const columns = await view.locator("table").evaluate((table) =>
      [...table.querySelectorAll(":scope > thead, :scope > tbody")].map((part) => {
        const row = part.querySelector("tr");
        row.scrollIntoView();
        return [...row.children].map((cell) => `${Math.round(cell.getBoundingClientRect().left - table.getBoundingClientRect().left)}+${Math.round(cell.offsetWidth)}`).join(" ");
      }),
    );
    expect(columns.length > 50, `the table in many pieces (${columns.length})`);
    expectEqual([...new Set(columns)].length, 1, `the head and every piece in the same columns (${[...new Set(columns)].join(", ")})`);

    // Each piece is laid out in a box of its own, which counts its items afresh: an ordered list's
    // items still show their numbers in the whole list.
    await reopen(page, Array.from({ length: 1200 }, (_, i) => `${i + 7}. ${words(i)}`).join("\n") + "\n");
    await drawAll(page);
    const numbers = await answerView(page).evaluate((element) => {
      let number = Number(element.querySelector(":scope > ol").getAttribute("start") ?? 1) - 1;
      const items = element.querySelectorAll(":scope > ol > .markdown-piece-box > li");
      return [...items].map((item) => (number = item.hasAttribute("value") ? item.value : number + 1));
    });
    expectEqual(numbers, Array.from({ length: 1200 }, (_, i) => i + 7), "an ordered list numbered as one");
    // Its last number, 1206, has four digits: the list makes room for them left of its items.
    const room = await answerView(page).evaluate((element) => {
      const list = element.querySelector(":scope > ol");
      return { digits: list.style.getPropertyValue("--list-digits"), padding: parseFloat(getComputedStyle(list).paddingLeft) };
    });
    expect(room.digits === "4" && room.padding > 30, `room for four-digit numbers (${JSON.stringify(room)})`);
    expectEqual(errors, [], "no page errors");
  },

  async "a copy by hand of an answer whose far blocks are not built yet holds every line, as drawn"(env, url) {
    const { page, context, errors } = await openPage(env, url, { setup: answerHost });
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await show(page);
    const sections = Array.from(
      { length: 80 },
      (_, i) => `## Part ${i + 1}\n\nWords of part ${i + 1}, with **marks** and \`code\`.\n\n- first of ${i + 1}\n- second of ${i + 1}`,
    );
    await reopen(page, `# The heading\n\nOpening words.\n\n${sections.join("\n\n")}\n\nThe closing words.\n`);
    // Opened at its end: the blocks far above it are shown as their text until the reader nears them.
    await answerView(page).locator("p", { hasText: "The closing words." }).waitFor();
    expect((await answerView(page).locator("[data-markdown-waiting]").count()) > 0, "blocks not built yet");
    const partly = await copyBetween(page, "The heading", "The closing words.");
    await drawAll(page);
    const built = await copyBetween(page, "The heading", "The closing words.");
    expectEqual(partly, built, "the copy of the partly built answer is that of the built one");
    expectEqual(built.split("\n")[0], "The heading", "from its first line");
    expectEqual(built.match(/[#*`]/g), null, "no Markdown source");
    expect(["Opening words.", "Part 1", "second of 1", "Part 80", "The closing words."].every((line) => built.includes(line)), "every part");
    expectEqual(errors, [], "no page errors");
  },
});

