import { afterEach, describe, expect, it, vi } from "vitest";
import { copySelectionsAsDrawn, provideDrawing } from "../../../../src/views/markdown/selectionCopy";

// A paragraph, then a plain text in two pieces; an answer with a heading and a block not built.
function page() {
  document.body.innerHTML =
    '<p>before</p><pre data-plain-text=""><span class="plain-text-piece">first  piece\n</span>' +
    '<span class="plain-text-piece">second piece\n\n</span></pre>' +
    '<div class="markdown-view"><h2>Heading</h2><div data-markdown-waiting="">**waiting** text</div></div>';
  const [paragraph, first, second, heading, waiting] = ["p", ".plain-text-piece", ".plain-text-piece:last-child", "h2", "[data-markdown-waiting]"].map(
    (css) => document.querySelector(css)!.firstChild as Text,
  );
  return { paragraph, first, second, heading, waiting };
}

function copy(start: [Node, number], end: [Node, number]) {
  const range = document.createRange();
  range.setStart(...start);
  range.setEnd(...end);
  getSelection()!.removeAllRanges();
  getSelection()!.addRange(range);
  const setData = vi.fn();
  const event = Object.assign(new Event("copy", { bubbles: true, cancelable: true }), { clipboardData: { setData } });
  const undo = copySelectionsAsDrawn(document);
  document.body.dispatchEvent(event);
  undo();
  return { setData, prevented: event.defaultPrevented };
}

describe("copying a selection", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("copies a selection inside one plain text as the document holds it", () => {
    const { first, second } = page();
    const { setData, prevented } = copy([first, 0], [second, second.length]);
    expect(setData).toHaveBeenCalledWith("text/plain", "first  piece\nsecond piece\n\n");
    expect(prevented).toBe(true);
  });

  it.each([
    { name: "a selection that starts before the plain text", within: false },
    { name: "a selection in a paragraph", within: true },
  ])("leaves $name, outside answers, to the web view", ({ within }) => {
    const { paragraph, second } = page();
    const end: [Node, number] = within ? [paragraph, 3] : [second, 4];
    const { setData, prevented } = copy([paragraph, 0], end);
    expect(setData).not.toHaveBeenCalled();
    expect(prevented).toBe(false);
  });

  it.each([
    { name: "from its first line", from: "heading", at: 0, part: { start: 0, end: 16 } },
    { name: "from inside a block not built", from: "waiting", at: 2, part: { start: 2, end: 16 } },
  ])("copies a selection in an answer with the blocks not built drawn, $name", ({ from, at, part }) => {
    const nodes = page();
    const draw = vi.fn((placeholders: readonly { original: Element }[]): Node[][] =>
      placeholders.map(() => [Object.assign(document.createElement("p"), { textContent: "drawn waiting text" })]),
    );
    provideDrawing(draw);
    const start = nodes[from as "heading" | "waiting"];
    const { setData, prevented } = copy([start, at], [nodes.waiting, nodes.waiting.length]);
    expect(draw).toHaveBeenCalledWith([{ original: document.querySelector("[data-markdown-waiting]"), ...part }]);
    const text = setData.mock.calls.find(([type]) => type === "text/plain")?.[1] as string;
    expect(text.startsWith(from === "heading" ? "Heading" : "drawn")).toBe(true);
    expect(text).toContain("drawn waiting text");
    expect(text).not.toContain("**");
    expect(prevented).toBe(true);
  });
});
