import { describe, expect, it } from "vitest";
import { parseMarkdownIntoBlocks } from "streamdown";
import { IncrementalBlocks } from "../../../src/views/incrementalBlocks";
import { nextBudget } from "../../../src/views/MarkdownView";

const answer = [
  "# Title\n\n",
  "First paragraph with **bold** text.\n\n",
  "- one\n- two\n\n",
  "```ts\nconst a = 1;\n\nconst b = 2;\n```\n\n",
  "1. first\n\n2. second\n\n",
  "Last paragraph.\n",
].join("");

describe("IncrementalBlocks", () => {
  it("splits a text fed piece by piece exactly as splitting it whole", () => {
    const blocks = new IncrementalBlocks();
    let last: string[] = [];
    for (let end = 1; end <= answer.length; end += 3) last = blocks.parse(answer.slice(0, end));
    last = blocks.parse(answer);
    expect(last).toEqual(parseMarkdownIntoBlocks(answer));
    expect(last.join("")).toBe(answer);
  });

  it("starts over when the text is replaced rather than extended", () => {
    const blocks = new IncrementalBlocks();
    blocks.parse(answer);
    const other = "Another answer.\n\n- x\n";
    expect(blocks.parse(other)).toEqual(parseMarkdownIntoBlocks(other));
  });

  it("repairs only while streaming", () => {
    const blocks = new IncrementalBlocks();
    expect(blocks.repair("some **bold", true)).toBe("some **bold**");
    expect(blocks.repair("some **bold", false)).toBe("some **bold");
  });
});

describe("IncrementalBlocks.next", () => {
  const long = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} with some words in it.\n\n`).join("");

  it("builds a burst over several steps, whole settled blocks at a time, never showing less", () => {
    const blocks = new IncrementalBlocks();
    const shown: string[] = [];
    for (let step = 0; step < 100; step++) {
      const { text, complete } = blocks.next(long, true, 200);
      shown.push(text);
      if (complete) break;
      expect(blocks.parse(text).join("")).toBe(text);
    }
    expect(shown.length).toBeGreaterThan(2);
    expect(shown.at(-1)).toBe(long);
    shown.forEach((text, i) => {
      expect(long.startsWith(text)).toBe(true);
      if (i > 0) expect(text.length).toBeGreaterThan(shown[i - 1].length);
    });
  });

  it("shows every piece at once while the growth stays within the budget", () => {
    const blocks = new IncrementalBlocks();
    for (let end = 5; end <= long.length; end += 5) {
      const step = blocks.next(long.slice(0, end), true, 200);
      expect(step.complete).toBe(true);
      expect(step.text).toBe(blocks.repair(long.slice(0, end), true));
    }
  });

  it("starts over for a replaced text and ends with the text as given once streaming stops", () => {
    const blocks = new IncrementalBlocks();
    while (!blocks.next(long, true, 200).complete);
    const other = "Other **answer";
    expect(blocks.next(other, true, 200)).toMatchObject({ text: "Other **answer**", complete: true });
    expect(blocks.next(other, false, 200)).toMatchObject({ text: other, complete: true });
  });
});

describe("nextBudget", () => {
  it.each([
    { case: "a small render teaches nothing", budget: 4000, added: 500, elapsed: 50, expected: 4000 },
    { case: "a fast render raises it halfway", budget: 4000, added: 8000, elapsed: 10, expected: 6000 },
    { case: "a slow render lowers it halfway", budget: 4000, added: 2000, elapsed: 1000, expected: 2010 },
    { case: "the floor holds however slow", budget: 1000, added: 1000, elapsed: 1000, expected: 1000 },
    { case: "the ceiling holds", budget: 200_000, added: 200_000, elapsed: 1, expected: 200_000 },
  ])("$case", ({ budget, added, elapsed, expected }) => {
    expect(nextBudget(budget, added, elapsed)).toBe(expected);
  });
});
