import { afterEach, describe, expect, it, vi } from "vitest";
import { copyPlainTextExactly } from "../../../../src/views/markdown/plainTextCopy";

// A paragraph, then a plain text in two pieces.
function page(): { paragraph: Text; first: Text; second: Text } {
  document.body.innerHTML =
    '<p>before</p><pre data-plain-text=""><span class="plain-text-piece">first  piece\n</span>' +
    '<span class="plain-text-piece">second piece\n\n</span></pre>';
  const [paragraph, first, second] = ["p", ".plain-text-piece", ".plain-text-piece:last-child"].map(
    (css) => document.querySelector(css)!.firstChild as Text,
  );
  return { paragraph, first, second };
}

function copy(start: [Node, number], end: [Node, number]) {
  const range = document.createRange();
  range.setStart(...start);
  range.setEnd(...end);
  getSelection()!.removeAllRanges();
  getSelection()!.addRange(range);
  const setData = vi.fn();
  const event = Object.assign(new Event("copy", { bubbles: true, cancelable: true }), { clipboardData: { setData } });
  const undo = copyPlainTextExactly(document);
  document.body.dispatchEvent(event);
  undo();
  return { setData, prevented: event.defaultPrevented };
}

describe("copying plain text", () => {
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
  ])("leaves $name to the web view", ({ within }) => {
    const { paragraph, second } = page();
    const end: [Node, number] = within ? [paragraph, 3] : [second, 4];
    const { setData, prevented } = copy([paragraph, 0], end);
    expect(setData).not.toHaveBeenCalled();
    expect(prevented).toBe(false);
  });
});
