// Streams a long Markdown answer token by token through the fake bridge, each chunk in its own
// task as the host delivers them, and compares the page's scripting time with building the same
// text once, given whole and read to its top. Prints "name value goal" lines.
import { launchBrowser, serveDist, show } from "../../ui/tests/browser/support/harness.mjs";
import { installFakeBridge } from "../../ui/tests/support/fake-bridge.js";

const tokenCount = Number(process.env.TOVRA_BENCH_TOKENS ?? 20000);

// A deterministic answer of paragraphs, lists and code blocks, cut into ~4-character tokens.
function makeTokens(count) {
  const words = ["stream", "answer", "token", "render", "block", "page", "model", "list", "code", "view", "shell", "quote"];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const word = () => words[next() % words.length];
  const tokens = [];
  let section = 0;
  while (tokens.length < count) {
    section += 1;
    tokens.push(`\n\n## Section ${section}\n\n`);
    for (let p = 0; p < 2; p++) {
      for (let w = 0; w < 40; w++) tokens.push(`${w === 0 ? "" : " "}${word()}`);
      tokens.push(".\n\n");
    }
    for (let i = 0; i < 4; i++) {
      tokens.push("- ");
      for (let w = 0; w < 6; w++) tokens.push(`${w ? " " : ""}${word()}`);
      tokens.push("\n");
    }
    tokens.push("\n```ts\n");
    for (let line = 0; line < 6; line++) {
      tokens.push(`const ${word()}${line}`, " = ", `${next() % 1000}`, ";\n");
    }
    tokens.push("```\n");
  }
  return tokens.slice(0, count);
}

async function metric(cdp, name) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === name)?.value ?? 0;
}

// The longest main-thread task from a trace of the renderer.
async function traced(cdp, body) {
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  await cdp.send("Tracing.start", { categories: "toplevel,devtools.timeline", transferMode: "ReportEvents" });
  const result = await body();
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.end");
  await done;
  const mainThreads = new Set(
    events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`),
  );
  const tasks = events.filter((e) => e.name.endsWith("RunTask") && e.ph === "X" && mainThreads.has(`${e.pid}:${e.tid}`));
  const longest = tasks.reduce((max, e) => Math.max(max, (e.dur ?? 0) / 1000), 0);
  if (process.env.TOVRA_BENCH_DEBUG && tasks.length) {
    const t0 = Math.min(...tasks.map((e) => e.ts));
    const t1 = Math.max(...tasks.map((e) => e.ts));
    const top = [...tasks].sort((a, b) => b.dur - a.dur).slice(0, 8);
    const worst = top[0];
    const inside = new Map();
    for (const e of events) {
      if (e.ph !== "X" || e.pid !== worst.pid || e.tid !== worst.tid || e === worst) continue;
      if (e.ts < worst.ts || e.ts + (e.dur ?? 0) > worst.ts + worst.dur) continue;
      inside.set(e.name, (inside.get(e.name) ?? 0) + (e.dur ?? 0) / 1000);
    }
    console.error([...inside].sort((a, b) => b[1] - a[1]).slice(0, 12));
    console.error(`span ${((t1 - t0) / 1000).toFixed(0)} ms; longest at`, top.map((e) => `${((e.ts - t0) / 1000).toFixed(0)}:${(e.dur / 1000).toFixed(0)}`).join(" "));
  }
  return { result, longest };
}

async function ask(page, text) {
  const box = page.getByRole("textbox", { name: "Message" });
  await box.fill(text);
  await box.press("Enter");
  await page.evaluate(() => window.__fakeHost.waitForCalls("ask_ollama", window.__fakeHost.callsOf("ask_ollama").length + 0));
}

// Sends every token (joined by U+0001: one string crosses into the page far faster than an array
// of objects) in a task of its own, the next one once the page has run the previous, then Done.
function streamInTasks(joined) {
  const chunks = [...joined.split("\u0001").map((data) => ({ type: "Token", data })), { type: "Done" }];
  return new Promise((resolve) => {
    const call = window.__fakeHost.lastCall("ask_ollama");
    const channel = new MessageChannel();
    let i = 0;
    channel.port1.onmessage = () => {
      window.__fakeHost.send(call.args.onEvent, chunks[i++]);
      if (i < chunks.length) channel.port2.postMessage(0);
      else requestAnimationFrame(() => requestAnimationFrame(resolve));
    };
    channel.port2.postMessage(0);
  });
}

// Waits until the newest answer holds its ending (the last heading, then the last line after it:
// that line's words may stand earlier too) and shows what is on screen as Markdown: blocks are
// built over several frames, those far from the screen when the reader nears them, and show
// their text plainly until then.
function rendered(page, ending = { heading: "", line: "" }) {
  return page.waitForFunction(
    ({ heading, line }) => {
      const answer = [...document.querySelectorAll('[data-role="assistant"]')].at(-1);
      const view = document.querySelector('[data-testid="chat-list"]')?.getBoundingClientRect();
      const shown = answer?.textContent ?? "";
      const from = shown.indexOf(heading);
      if (!view || !answer || from < 0 || shown.lastIndexOf(line) < from) return false;
      const onScreen = (element) => {
        const box = element.getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      };
      return ![...answer.querySelectorAll("[data-markdown-waiting]")].some(onScreen);
    },
    ending,
    { polling: 100, timeout: 60_000 },
  );
}

// Scrolls the transcript up a screen at a time to its top, each time until what is on screen is
// built: a long answer opened whole builds its blocks as the reader nears them, and the
// reference is the whole text built once.
async function readToTop(page) {
  for (;;) {
    const top = await page.evaluate(() => {
      const list = document.querySelector('[data-testid="chat-list"]');
      list.scrollTop = Math.max(0, list.scrollTop - list.clientHeight);
      return list.scrollTop;
    });
    await rendered(page);
    if (top === 0) return;
  }
}

const server = await serveDist();
const { context, close } = await launchBrowser({ width: 600, height: 700 });
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.addInitScript(installFakeBridge);
  await page.addInitScript(() => window.__fakeHost.handle("ask_ollama", () => new Promise(() => {})));
  await page.goto(server.url);
  await show(page);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const tokens = makeTokens(tokenCount);
  const text = tokens.join("");
  // The answer's last heading and last line as the page shows them.
  const lastSection = `Section ${text.split("## Section ").length - 1}`;
  const lastLine = text.split("\n").filter((line) => /[a-z]{3}/.test(line) && !line.startsWith("```")).at(-1).replace(/^(- |## )/, "");
  const ending = { heading: lastSection, line: lastLine };

  // Warm up the code paths and the highlighter once.
  await ask(page, "warm up");
  await page.evaluate(streamInTasks, "```ts\nconst a = 1;\n```\n");
  await page.waitForTimeout(300);

  const measure = async (label, joined) => {
    await page.evaluate(() => window.__fakeHost.emit("tovra://visibility", { state: "show", selected_text: null }));
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    await page.waitForTimeout(600);
    await ask(page, label);
    await page.waitForTimeout(100);
    const before = await metric(cdp, "ScriptDuration");
    const started = Date.now();
    await page.evaluate(streamInTasks, joined);
    await rendered(page, ending);
    if (label === "once") await readToTop(page);
    const wall = Date.now() - started;
    await page.waitForTimeout(300);
    const script = (await metric(cdp, "ScriptDuration")) - before;
    return { script, wall };
  };

  // Tracing slows the page down, so the longest task is taken in a pass of its own.
  const longestTask = async (joined) => {
    await page.evaluate(() => window.__fakeHost.emit("tovra://visibility", { state: "show", selected_text: null }));
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    await page.waitForTimeout(600);
    await ask(page, "traced");
    const { longest } = await traced(cdp, async () => {
      await page.evaluate(streamInTasks, joined);
      await rendered(page, ending);
    });
    return longest;
  };

  const streamedTokens = tokens.join("\u0001");
  const once = await measure("once", text);
  const streamed = await measure("streamed", streamedTokens);
  const shown = await page.locator('[data-role="assistant"]').last().innerText();
  const longest = await longestTask(streamedTokens);
  if (!shown.includes(lastSection)) throw new Error("the streamed answer was not rendered in full");

  console.error(
    `tokens ${tokens.length}, ${text.length} chars; once: script ${(once.script * 1000).toFixed(0)} ms, ` +
      `wall ${once.wall} ms; streamed: script ${(streamed.script * 1000).toFixed(0)} ms, ` +
      `wall ${streamed.wall} ms`,
  );
  console.log(`longest_task_ms ${longest.toFixed(1)} <=50`);
  console.log(`script_ms ${(streamed.script * 1000).toFixed(0)} -`);
  console.log(`script_vs_render_once ${(streamed.script / once.script).toFixed(2)} <=3`);
} finally {
  await close();
  await server.close();
}
