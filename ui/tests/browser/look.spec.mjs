// How states look on the dark surface, in Chromium with the fake bridge: every state mark must
// stand out from what it is drawn on (WCAG contrast, 3:1 for marks and icons, 4.5:1 for text).
import { expect, openPage, show, suite, waitUntil } from "./support/harness.mjs";

function scriptedStore() {
  const host = window.__fakeHost;
  host.handle("ask_ollama", () => new Promise(() => {}));
  host.handle("save_conversation", () => ({ conversation_id: "c1" }));
  host.handle("generate_title", () => new Promise(() => {}));
  host.handle("list_conversations", () => [{ id: "c1", title: "Saved one", model: "m", updated_at: Date.now(), message_count: 2 }]);
}

// The colour `css` as painted over `backdrop` (alpha blended), and its contrast with the backdrop.
const contrastOn = (page, css, backdrop) =>
  page.evaluate(
    ([colour, under]) => {
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 1;
      const g = canvas.getContext("2d");
      const paint = (fill) => {
        g.fillStyle = under;
        g.fillRect(0, 0, 1, 1);
        g.fillStyle = fill;
        g.fillRect(0, 0, 1, 1);
        return [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)];
      };
      const luminance = (rgb) => {
        const [r, g2, b] = rgb.map((v) => {
          const c = v / 255;
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g2 + 0.0722 * b;
      };
      const [a, b] = [luminance(paint(colour)), luminance(paint("transparent"))];
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    },
    [css, backdrop],
  );

const style = (locator, property) => locator.evaluate((e, p) => getComputedStyle(e)[p], property);
// The colour of an inset ring "<colour> 0px 0px 0px 2px inset".
const ringColour = (shadow) => shadow.replace(/\s+-?\d[\d.]*px.*$/, "");

const surface = "#0a0a0a";
const bubble = "#282828"; // the lighter end of the user bubble's gradient

export default suite("look", {
  async "state marks stand out: loading dot, trigger in a bubble, saved bookmark, current row, drop ring"(env, url) {
    const { page } = await openPage(env, url, { setup: scriptedStore });
    await show(page);
    // Colours are read at rest, not in the middle of their 100 to 150 ms transitions.
    await page.addStyleTag({ content: "* { transition: none !important; }" });
    const checks = [];
    const check = async (what, colour, backdrop, least) => {
      const ratio = await contrastOn(page, colour, backdrop);
      checks.push(`${what}: ${colour} ${ratio.toFixed(2)}:1`);
      if (ratio < least) throw new Error(`${what} (${colour}) is ${ratio.toFixed(2)}:1 on ${backdrop}, under ${least}:1`);
    };

    const box = page.getByRole("textbox", { name: "Message" });
    await box.fill("/think\nwhy is the sky blue");
    await box.press("Enter");
    // The walk moves on every 110 ms: find the lit dot and read it in one step.
    const litColour = await waitUntil(
      () =>
        page.evaluate(() => {
          const lit = document.querySelector('.loading-dot[data-state="active"]');
          return lit && getComputedStyle(lit).backgroundColor;
        }),
      "a lit loading dot",
    );
    await check("lit loading dot", litColour, surface, 3);
    await check("trigger in a user bubble", await style(page.locator(".command-highlight").first(), "color"), bubble, 4.5);

    await page.evaluate(() => {
      const call = window.__fakeHost.lastCall("ask_ollama");
      window.__fakeHost.send(call.args.onEvent, { type: "Token", data: "Because." });
      window.__fakeHost.send(call.args.onEvent, { type: "Done" });
    });
    const unsaved = page.getByRole("button", { name: "Save conversation" });
    const unsavedColour = await style(unsaved, "color");
    await unsaved.click();
    const saved = page.getByRole("button", { name: "Remove from history" });
    await saved.waitFor();
    await page.mouse.move(0, 0); // off the button: no hover colour
    const savedColour = await style(saved, "color");
    expect(savedColour !== unsavedColour, `the saved bookmark looks as the unsaved one (${savedColour})`);
    await check("saved bookmark", savedColour, surface, 3);

    await page.getByRole("button", { name: "Open history" }).click();
    const current = page.getByRole("button", { name: "Saved one" });
    await current.waitFor();
    expect((await current.getAttribute("aria-current")) === "true", "the saved conversation is the current row");
    await check("current row's mark", await style(current, "borderLeftColor"), surface, 3);

    await page.locator(".overlay-root").dispatchEvent("dragover");
    const bar = page.getByTestId("ask-bar");
    await waitUntil(async () => (await bar.getAttribute("class")).includes("is-drag-normal"), "the drop ring");
    await check("drop ring", ringColour(await style(bar, "boxShadow")), surface, 3);
    console.log("     " + checks.join("\n     "));
  },
});
