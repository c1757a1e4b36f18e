// How states look on the dark surface, in Chromium with the fake bridge: every state mark must
// stand out from what it is drawn on (WCAG contrast, 3:1 for marks and icons, 4.5:1 for text).
import { calls, expect, expectEqual, openPage, show, suite, waitUntil } from "./support/harness.mjs";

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

// An answer with a task list and a code block whose line is far wider than the transcript.
const overflowingAnswer =
  "- [ ] open task\n- [x] done task\n\n```js\nconst line = '" + "x".repeat(300) + "';\n```\n";

// Whether an element shows a scroll bar: the bar takes room from the client box.
const scrollBars = (locator) =>
  locator.evaluate((e) => ({
    vertical: e.scrollHeight > e.clientHeight ? e.offsetWidth - e.clientWidth - e.clientLeft * 2 : null,
    horizontal: e.scrollWidth > e.clientWidth ? e.offsetHeight - e.clientHeight - e.clientTop * 2 : null,
  }));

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

  async "what overflows shows a thin scroll bar; task boxes are drawn as boxes, filled when done"(env, url) {
    const { page } = await openPage(env, url, { setup: scriptedStore, scrollBars: true });
    await show(page);
    const box = page.getByRole("textbox", { name: "Message" });
    await box.fill("/");
    const list = page.getByRole("listbox", { name: "Command suggestions" });
    await list.waitFor();
    const listBars = await scrollBars(list);
    expect(listBars.vertical !== null, "the ten suggestions overflow the list");
    expect(listBars.vertical >= 3 && listBars.vertical <= 6, `the suggestion list shows a thin scroll bar (${listBars.vertical} px)`);

    await box.fill("show me");
    await box.press("Enter");
    await page.evaluate((text) => {
      const call = window.__fakeHost.lastCall("ask_ollama");
      window.__fakeHost.send(call.args.onEvent, { type: "Token", data: text });
      window.__fakeHost.send(call.args.onEvent, { type: "Done" });
    }, overflowingAnswer);
    const code = page.locator('.markdown-view [data-streamdown="code-block-body"]');
    await code.waitFor();
    const codeBars = await scrollBars(code);
    expect(codeBars.horizontal !== null, "the long code line overflows its block");
    expect(codeBars.horizontal >= 3 && codeBars.horizontal <= 6, `the code block shows a thin scroll bar (${codeBars.horizontal} px)`);

    const boxes = page.locator('.markdown-view input[type="checkbox"]');
    await waitUntil(async () => (await boxes.count()) === 2, "two task boxes");
    const looks = await boxes.evaluateAll((inputs) =>
      inputs.map((input) => {
        const style = getComputedStyle(input);
        return { appearance: style.appearance, border: style.borderTopWidth, fill: style.backgroundColor, width: input.offsetWidth };
      }),
    );
    for (const look of looks) {
      expect(look.appearance === "none" && look.border !== "0px" && look.width === 14, `a task box is drawn by the page (${JSON.stringify(look)})`);
    }
    expect(looks[0].fill === "rgba(0, 0, 0, 0)" && looks[1].fill !== looks[0].fill, "only the done task's box is filled");
  },

  async "the tinted glass dropdown has an opaque surface of its tint for engines without backdrop blur"(env, url) {
    const { page } = await openPage(env, url, { storage: { "idrevan-ui-theme": "tinted-liquid" } });
    await show(page);
    // This browser blurs; the fallback's own rule is taken from the style sheet and applied to a
    // stand-in dropdown, and each of its colours must be opaque.
    const fallback = await page.evaluate(() => {
      const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]);
      const supports = rules.find(
        (rule) => rule instanceof CSSSupportsRule && /not/.test(rule.conditionText) && /backdrop-filter/.test(rule.conditionText),
      );
      const inner = supports && [...supports.cssRules].find((rule) => rule.selectorText?.includes(".history-dropdown"));
      if (!inner) return null;
      const probe = document.createElement("div");
      probe.style.cssText = inner.style.cssText;
      document.body.appendChild(probe);
      const image = getComputedStyle(probe).backgroundImage;
      probe.remove();
      return { selector: inner.selectorText, image };
    });
    expect(fallback !== null, "a fallback rule for the dropdown without backdrop blur");
    expect(fallback.selector.includes("theme-tinted-liquid"), `for the tinted theme (${fallback.selector})`);
    const colours = fallback.image.match(/rgba?\([^)]*\)/g) ?? [];
    expect(colours.length >= 2, `a tinted gradient (${fallback.image})`);
    expect(colours.every((c) => c.startsWith("rgb(")), `every colour of it opaque (${fallback.image})`);
  },

  async "the window fits the shell at rest after a show, and the onboarding card while it is shown"(env, url) {
    const { page } = await openPage(env, url);
    await show(page);
    const lastHeight = async () => (await calls(page, "plugin:window|set_size")).at(-1)?.args.height;
    // The column springs in from 96 % scale; the window must fit the shell as it is at rest.
    await page.waitForTimeout(1200);
    const shell = await page.getByTestId("shell").evaluate((e) => Math.ceil(e.getBoundingClientRect().height));
    expectEqual(await lastHeight(), shell + 48, "the window is the resting shell plus 48");

    await page.evaluate(() => window.__fakeHost.emit("tovra://onboarding", { stage: "intro" }));
    const card = page.locator("[data-onboarding-card]");
    await card.waitFor();
    await page.waitForTimeout(800);
    const cardHeight = await card.evaluate((e) => Math.ceil(e.getBoundingClientRect().height));
    expect(cardHeight > 300, `the introduction's card is tall (${cardHeight} px)`);
    expectEqual(await lastHeight(), cardHeight + 48, "the window is the card plus 48");
  },
});
