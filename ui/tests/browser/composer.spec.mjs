// Attachments and the pending submission in Chromium with the fake bridge.
import { calls, expect, expectEqual, openPage, show, suite, waitUntil } from "./support/harness.mjs";

const shots = process.env.TOVRA_SHOTS_DIR;

// Saves answer when the test releases them: window.__saves[i].ok(path) or .fail(text).
function scriptedSaves() {
  window.__saves = [];
  window.__fakeHost.handle(
    "save_image_command",
    () =>
      new Promise((resolve, reject) => {
        window.__saves.push({ ok: resolve, fail: reject });
      }),
  );
  window.__fakeHost.handle("ask_ollama", () => new Promise(() => {}));
}

function instantSaves() {
  let n = 0;
  window.__fakeHost.handle("save_image_command", () => `/data/images/${++n}.jpg`);
  window.__fakeHost.handle("ask_ollama", () => new Promise(() => {}));
}

// A paste of `count` small PNG files into the text box.
const pasteImages = (page, count) =>
  page.getByRole("textbox", { name: "Message" }).evaluate((box, n) => {
    const bytes = Uint8Array.from(
      atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="),
      (c) => c.charCodeAt(0),
    );
    const data = new DataTransfer();
    for (let i = 0; i < n; i++) data.items.add(new File([bytes], `p${i}.png`, { type: "image/png" }));
    box.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, count);

// A paste the way WebKitGTK delivers one from an X clipboard holding an image or a file list:
// no image item, at most the list's text.
const pasteWithoutImages = (page, entries = {}) =>
  page.getByRole("textbox", { name: "Message" }).evaluate((box, data) => {
    const transfer = new DataTransfer();
    for (const [type, value] of Object.entries(data)) transfer.setData(type, value);
    box.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, entries);

// The host's clipboard: window.__clipboardImages (Base64 PNG each) answers plugin:clipboard|read_images.
function hostClipboard() {
  let n = 0;
  window.__clipboardImages = [];
  window.__fakeHost.handle("plugin:clipboard|read_images", () =>
    window.__clipboardImages.map((data) => ({ type: "image/png", data })),
  );
  window.__fakeHost.handle("save_image_command", () => `/data/images/${++n}.jpg`);
}

// A drop on the page's top element carrying `files` (small PNGs by name) and `entries` (type to
// text), as a drop from another application arrives.
const dropOnPage = (page, files = [], entries = {}) =>
  page.locator(".overlay-root").evaluate(
    (root, [names, data, png]) => {
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      for (const name of names) transfer.items.add(new File([bytes], name, { type: "image/png" }));
      for (const [type, value] of Object.entries(data)) transfer.setData(type, value);
      for (const type of ["dragenter", "dragover", "drop"])
        root.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    },
    [files, entries, onePixelPng],
  );

// The host's drag: window.__dropImages (Base64 PNG each) answers plugin:drop|read_images.
function hostDrop() {
  let n = 0;
  window.__dropImages = [];
  window.__fakeHost.handle("plugin:drop|read_images", () =>
    window.__dropImages.map((data) => ({ type: "image/png", data })),
  );
  window.__fakeHost.handle("save_image_command", () => `/data/images/${++n}.jpg`);
}

const onePixelPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const thumbnails = (page) =>
  page.getByTestId("ask-bar").getByRole("list", { name: "Attached images" }).getByRole("button", { name: "Preview image" });

export default suite("composer", {
  async "pasting four images attaches three; one more with three attached shows the limit for 2 s"(env, url) {
    const { page } = await openPage(env, url, { setup: instantSaves });
    await show(page);
    await pasteImages(page, 4);
    await waitUntil(async () => (await thumbnails(page).count()) === 3, "three thumbnails");
    await waitUntil(async () => (await calls(page, "save_image_command")).length === 3, "three saves");
    const payload = (await calls(page, "save_image_command"))[0].args.imageDataBase64;
    expect(payload.startsWith("iVBORw0KGgo"), "the Base64 payload without its data: prefix");

    await pasteImages(page, 1);
    await page.getByText("Max 3 images").waitFor();
    expectEqual(await thumbnails(page).count(), 3, "still three");
    await page.waitForTimeout(1700);
    expectEqual(await page.getByText("Max 3 images").count(), 1, "still shown before 2 s");
    await page.waitForTimeout(500);
    expectEqual(await page.getByText("Max 3 images").count(), 0, "gone after 2 s");
    expectEqual(await page.getByRole("button", { name: "Take screenshot" }).isDisabled(), true, "screenshot disabled at 3");
  },

  async "Enter while a save runs shows the message at once and sends after the save"(env, url) {
    const { page } = await openPage(env, url, { setup: scriptedSaves });
    await show(page, "the quote");
    await pasteImages(page, 1);
    await page.evaluate(() => new Promise((resolve) => { const t = setInterval(() => { if (window.__saves.length) { clearInterval(t); resolve(); } }, 10); }));
    const box = page.getByRole("textbox", { name: "Message" });
    await box.fill("describe it");
    await box.press("Enter");
    await page.locator('[data-role="user"]').getByText("describe it").waitFor();
    await page.locator('[data-role="user"] [data-loading]').waitFor();
    expectEqual((await calls(page, "ask_ollama")).length, 0, "not sent yet");
    expect(await box.isDisabled(), "text box disabled while pending");
    expectEqual(await page.getByRole("list", { name: "Attached images" }).count(), 1, "only the message's strip");
    await page.evaluate(() => window.__saves[0].ok("/data/images/a.jpg"));
    await page.evaluate(() => window.__fakeHost.waitForCalls("ask_ollama"));
    const args = (await calls(page, "ask_ollama"))[0].args;
    expectEqual([args.message, args.quotedText, args.imagePaths], ["describe it", "the quote", ["/data/images/a.jpg"]], "sent");
    expectEqual(await page.locator('[data-role="user"]').count(), 1, "one user message");
  },

  async "a failed save puts the query and quote back and sends nothing"(env, url) {
    const { page } = await openPage(env, url, { setup: scriptedSaves });
    await show(page, "kept quote");
    await pasteImages(page, 1);
    await page.waitForFunction(() => window.__saves.length === 1);
    const box = page.getByRole("textbox", { name: "Message" });
    await box.fill("will fail");
    await box.press("Enter");
    await page.locator('[data-role="user"]').getByText("will fail").waitFor();
    await page.evaluate(() => window.__saves[0].fail("disk full"));
    await waitUntil(async () => (await box.inputValue()) === "will fail", "query back");
    await page.getByText("“kept quote”").waitFor();
    await waitUntil(async () => (await page.locator('[data-role="user"]').count()) === 0, "pending message gone");
    expectEqual((await calls(page, "ask_ollama")).length, 0, "nothing sent");
  },

  async "the stop button during the wait returns query and quote and keeps the images"(env, url) {
    const { page } = await openPage(env, url, { setup: scriptedSaves });
    await show(page, "q");
    await pasteImages(page, 1);
    await page.waitForFunction(() => window.__saves.length === 1);
    const box = page.getByRole("textbox", { name: "Message" });
    await box.fill("wait for it");
    await box.press("Enter");
    await page.getByRole("button", { name: "Stop generating" }).click();
    await waitUntil(async () => (await box.inputValue()) === "wait for it", "query back");
    await waitUntil(async () => (await thumbnails(page).count()) === 1, "image still attached");
    await page.evaluate(() => window.__saves[0].ok("/data/images/late.jpg"));
    await page.waitForTimeout(200);
    expectEqual((await calls(page, "ask_ollama")).length, 0, "nothing sent after the save");
    await page.getByRole("button", { name: "Remove image" }).click({ force: true });
    await waitUntil(async () => (await calls(page, "remove_image_command")).length === 1, "stored file removed");
    expectEqual((await calls(page, "remove_image_command"))[0].args, { path: "/data/images/late.jpg" }, "removed path");
  },

  async "the preview opens from a thumbnail and Escape closes only the preview"(env, url) {
    const { page } = await openPage(env, url, { setup: instantSaves });
    await show(page);
    await pasteImages(page, 1);
    await thumbnails(page).first().click();
    await page.getByRole("dialog", { name: "Image preview" }).waitFor();
    await page.keyboard.press("Escape");
    await waitUntil(async () => (await page.getByRole("dialog", { name: "Image preview" }).count()) === 0, "preview closed");
    expectEqual((await calls(page, "notify_overlay_hidden")).length, 0, "overlay stays");
  },

  async "the preview's dimmed backdrop stays inside the shell's rounded outline"(env, url) {
    const { page } = await openPage(env, url, { setup: instantSaves });
    await show(page);
    await pasteImages(page, 1);
    await thumbnails(page).first().click();
    const preview = page.getByRole("dialog", { name: "Image preview" });
    await preview.waitFor();
    await page.waitForTimeout(400);
    const outline = (selector) =>
      page.evaluate((css) => {
        const element = document.querySelector(css);
        const box = element.getBoundingClientRect();
        return [box.left, box.top, box.width, box.height, getComputedStyle(element).borderTopLeftRadius].map((value) =>
          typeof value === "number" ? Math.round(value) : value,
        );
      }, selector);
    const shell = await outline('[data-testid="shell"]');
    expectEqual(await outline('[role="dialog"][aria-label="Image preview"]'), shell, "the backdrop has the shell's box and corners");
    expect(shell[4] === "16px", `the bar's corners are round: ${shell[4]}`);
    const image = await page.getByRole("img", { name: "Preview" }).boundingBox();
    expect(image.y >= shell[1] && image.y + image.height <= shell[1] + shell[3] + 1, "the image is inside the shell");
    if (shots) await page.screenshot({ path: `${shots}/preview-in-shell.png` });
    await page.keyboard.press("Escape");
    await waitUntil(async () => (await preview.count()) === 0, "preview closed");
  },

  async "without a key a request shows the notice and keeps the text"(env, url) {
    const { page } = await openPage(env, url, { setup: () => window.__fakeHost.handle("get_api_key_status", () => false) });
    await show(page);
    const box = page.getByRole("textbox", { name: "Message" });
    await box.fill("hello there");
    await box.press("Enter");
    await page.getByText("API key Required. Use /key to Unlock Plenx").waitFor();
    expectEqual(await box.inputValue(), "hello there", "text kept");
    expectEqual((await calls(page, "ask_ollama")).length, 0, "nothing sent");
  },

  async "a paste without image items takes the clipboard's images from the host, with the same limits"(env, url) {
    const { page } = await openPage(env, url, { setup: hostClipboard });
    await show(page);
    await page.evaluate((png) => (window.__clipboardImages = [png, png]), onePixelPng);
    await pasteWithoutImages(page);
    await waitUntil(async () => (await thumbnails(page).count()) === 2, "two thumbnails from the host's clipboard");
    await waitUntil(async () => (await calls(page, "save_image_command")).length === 2, "both saved");
    expect((await calls(page, "save_image_command"))[0].args.imageDataBase64 === onePixelPng, "the host's bytes are saved");

    await pasteWithoutImages(page);
    await waitUntil(async () => (await thumbnails(page).count()) === 3, "one more fills the third place");
    await pasteWithoutImages(page);
    await page.getByText("Max 3 images").waitFor();
    expectEqual(await thumbnails(page).count(), 3, "still three");
  },

  async "a drop without files takes the drag's images from the host; a drop of image files asks nothing"(env, url) {
    const { page } = await openPage(env, url, { setup: hostDrop });
    await show(page);
    await page.evaluate((png) => (window.__dropImages = [png, png]), onePixelPng);
    await dropOnPage(page, [], { "text/uri-list": "file:///home/user/a.png\r\nfile:///home/user/b.png\r\n" });
    await waitUntil(async () => (await thumbnails(page).count()) === 2, "the host's two images attached");
    expectEqual((await calls(page, "plugin:drop|read_images")).length, 1, "the host was asked once");

    await dropOnPage(page, ["c.png", "d.png"]);
    await waitUntil(async () => (await thumbnails(page).count()) === 3, "one more, up to three");
    await page.waitForTimeout(200);
    expectEqual(await thumbnails(page).count(), 3, "never more than three");
    expectEqual((await calls(page, "plugin:drop|read_images")).length, 1, "files in the event: the host is not asked");
  },

  async "a plain text paste is left alone; a file list without images pastes its text"(env, url) {
    const { page } = await openPage(env, url, { setup: hostClipboard });
    await show(page);
    await pasteWithoutImages(page, { "text/plain": "just words" });
    await page.waitForTimeout(200);
    expectEqual((await calls(page, "plugin:clipboard|read_images")).length, 0, "text pastes ask the host nothing");

    const box = page.getByRole("textbox", { name: "Message" });
    await box.focus();
    await pasteWithoutImages(page, { "text/uri-list": "file:///home/u/notes.txt", "text/plain": "/home/u/notes.txt" });
    await waitUntil(async () => (await box.inputValue()) === "/home/u/notes.txt", "the list's text in the text box");
    expectEqual((await calls(page, "plugin:clipboard|read_images")).length, 1, "the host was asked once");
    expectEqual(await thumbnails(page).count(), 0, "nothing attached");
  },
});
