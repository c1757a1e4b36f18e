// Serves the built page on 127.0.0.1 and opens it in Debian's Chromium with the fake bridge.
import { createServer } from "node:http";
import { readFile, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { installFakeBridge } from "../../support/fake-bridge.js";

const here = path.dirname(fileURLToPath(import.meta.url));
export const distDir = path.resolve(here, "../../../dist");

const types = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".ico": "image/vnd.microsoft.icon",
};

// The host's policy: no inline scripts and no eval, images from the page, blob: and asset:.
const policy =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data: asset:; connect-src 'self'";

export async function serveDist() {
  const server = createServer(async (request, response) => {
    let name = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    if (name === "/") name = "/index.html";
    const file = path.join(distDir, path.normalize(name));
    if (!file.startsWith(distDir)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      const headers = { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" };
      if (file.endsWith(".html")) headers["Content-Security-Policy"] = policy;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((resolve) => { server.close(resolve); server.closeAllConnections(); }) };
}

const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/**
 * Chromium on a new empty profile (removed again by close). Headless Chromium hides scroll bars
 * unless `scrollBars` asks for them, as the page styles them.
 */
export async function launchBrowser({ width = 600, height = 700, scrollBars = false } = {}) {
  const profile = await mkdtemp(path.join(tmpdir(), "tovra-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: chromiumArgs,
    ignoreDefaultArgs: scrollBars ? ["--hide-scrollbars"] : [],
    viewport: { width, height },
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A fresh browser and page with the fake bridge installed before any of the page's scripts run.
 * `setup` (a function run in the page before the app) may script commands through
 * window.__fakeHost; `storage` is put into local storage first; `now` fixes the page's date.
 */
export async function openPage(env, url, { setup, storage, scrollBars = false, now } = {}) {
  const { context, close } = await launchBrowser({ scrollBars });
  env.cleanups.push(close);
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (now !== undefined) await page.clock.setFixedTime(now);
  await page.addInitScript(installFakeBridge);
  if (storage) {
    await page.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  if (setup) await page.addInitScript(setup);
  await page.goto(url);
  return { page, context, errors };
}

/** Opens the overlay as the host does and waits for the text box. */
export async function show(page, selectedText = null) {
  await page.waitForFunction(() => window.__fakeHost.listenerCount("tovra://visibility") > 0);
  await page.evaluate(
    (text) =>
      window.__fakeHost.emit("tovra://visibility", {
        state: "show",
        selected_text: text,
        window_x: null,
        window_y: null,
        screen_bottom_y: null,
      }),
    selectedText,
  );
  await page.getByRole("textbox", { name: "Message" }).waitFor();
}

export const calls = (page, cmd) => page.evaluate((name) => window.__fakeHost.callsOf(name), cmd);

// --- a small runner: named cases, each with a fresh page ----------------------------------

export function suite(name, cases) {
  return async function run() {
    if (!(await readFile(path.join(distDir, "index.html")).catch(() => null))) {
      console.error(`${name}: ui/dist is missing; run npm run build first`);
      return false;
    }
    const server = await serveDist();
    let failed = 0;
    try {
      for (const [title, body] of Object.entries(cases)) {
        const started = Date.now();
        const env = { cleanups: [] };
        try {
          await body(env, server.url);
          console.log(`ok   ${name}: ${title} (${Date.now() - started} ms)`);
        } catch (error) {
          failed += 1;
          console.log(`FAIL ${name}: ${title}\n     ${String(error?.stack ?? error).split("\n").slice(0, 6).join("\n     ")}`);
        } finally {
          for (const cleanup of env.cleanups) await cleanup().catch(() => {});
        }
      }
    } finally {
      await server.close();
    }
    return failed === 0;
  };
}

export function expect(condition, message) {
  if (!condition) throw new Error(message);
}

export function expectEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${message}\n     expected ${b}\n     got      ${a}`);
}

/** Polls `probe` in Node until it answers truthy (or throws after `timeout` ms). */
export async function waitUntil(probe, message, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out: ${message}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
