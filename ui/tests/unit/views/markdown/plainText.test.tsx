import { describe, expect, it } from "vitest";
import { render, waitFor } from "@testing-library/react";
import { PlainText, pieceEnd, singleSpaced, textPieces } from "../../../../src/views/markdown/PlainText";

describe("pieces of plain text", () => {
  it.each([
    { name: "a short text is one piece", text: "short", ends: [5] },
    { name: "a long text ends a piece after a nearby line break", text: "a".repeat(7000) + "\n" + "b".repeat(5000), ends: [7001, 12001] },
    { name: "a line without breaks is cut at the target", text: "x".repeat(20_000), ends: [8192, 16384, 20000] },
    { name: "a line break farther back than the slack is not used", text: "a".repeat(5000) + "\n" + "b".repeat(5000), ends: [8192, 10001] },
    { name: "never between the halves of a pair", text: "x".repeat(8191) + "😀" + "y", ends: [8191, 8194] },
    { name: "a cut at a space moves back into the word", text: "x".repeat(8190) + " a b" + "y".repeat(10), ends: [8189, 8204] },
    { name: "a run of spaces longer than the slack is cut at the target", text: " ".repeat(9000), ends: [8192, 9000] },
  ])("$name", ({ text, ends }) => {
    const found: number[] = [];
    for (let start = 0; start < text.length; start = found.at(-1)!) found.push(pieceEnd(text, start));
    expect(found).toEqual(ends);
    expect(textPieces(text).join("")).toBe(text);
  });

  it("keeps the whole pieces of a text that grew and starts over for another", () => {
    const first = textPieces("z".repeat(20_000));
    const grown = textPieces("z".repeat(30_000), first);
    expect(grown.slice(0, 2)).toEqual(first.slice(0, 2));
    expect(grown.join("")).toBe("z".repeat(30_000));
    expect(textPieces("other", grown)).toEqual(["other"]);
  });
});

describe("single-spaced pieces", () => {
  it.each([
    { text: "one line of words with single spaces", single: true },
    { text: "a line\nbreak", single: false },
    { text: "two  spaces", single: false },
    { text: "\tindented by a tab", single: false },
    { text: "    indented code", single: false },
    { text: "a space before \na break", single: false },
    { text: "a line\n after", single: false },
    { text: "a space at the end ", single: false },
    { text: "a carriage\r\nreturn", single: false },
    { text: "a no\u00a0break space", single: false },
  ])("$text", ({ text, single }) => {
    expect(singleSpaced(text)).toBe(single);
  });
});

describe("PlainText", () => {
  it("holds the text exactly, a large one after a few frames", async () => {
    const text = Array.from({ length: 60_000 }, (_, i) => `line ${i}`).join("\n");
    const { container } = render(<PlainText text={text} />);
    const pre = container.querySelector("pre[data-plain-text]")!;
    await waitFor(() => expect(pre.textContent).toBe(text), { timeout: 15_000 });
  }, 20_000);
});
