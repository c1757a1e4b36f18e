import { describe, expect, it } from "vitest";
import { IncrementalBlocks } from "../../../src/views/incrementalBlocks";
import { splitMarkdownBlocks } from "../../../src/views/markdownBlocks";
import { markdownBlockLimit } from "../../../src/views/blockKind";

const answer = [
  "# Title\n\n",
  "First paragraph with **bold** text.\n\n",
  "- one\n- two\n\n",
  "```ts\nconst a = 1;\n\nconst b = 2;\n```\n\n",
  "1. first\n\n2. second\n\n",
  "Last paragraph.\n",
].join("");

describe("IncrementalBlocks", () => {
  it("ends with the blocks of the whole text when fed piece by piece", () => {
    const blocks = new IncrementalBlocks();
    for (let end = 1; end < answer.length; end += 3) {
      const step = blocks.next(answer.slice(0, end), true);
      expect(step.blocks.join("")).toBe(step.text);
    }
    expect(blocks.next(answer, false).blocks).toEqual(splitMarkdownBlocks(answer));
  });

  it("starts over when the text is replaced rather than extended", () => {
    const blocks = new IncrementalBlocks();
    blocks.next(answer, false);
    const other = "Another answer.\n\n- x\n";
    expect(blocks.next(other, false).blocks).toEqual(splitMarkdownBlocks(other));
  });

  it("repairs the unsettled end only while streaming, and only while it is small", () => {
    const blocks = new IncrementalBlocks();
    expect(blocks.next("some **bold", true).text).toBe("some **bold**");
    expect(new IncrementalBlocks().next("some **bold", false).text).toBe("some **bold");
    const huge = "**" + "word ".repeat(markdownBlockLimit / 4);
    expect(new IncrementalBlocks().next(huge, true).text).toBe(huge);
  });

  it("keeps the settled blocks of a long answer as they were", () => {
    const blocks = new IncrementalBlocks();
    const long = Array.from({ length: 40 }, (_, i) => `Paragraph ${i}.\n\n`).join("");
    const first = blocks.next(long, true).blocks;
    const later = blocks.next(long + "More **text", true).blocks;
    expect(later.slice(0, first.length - 2)).toEqual(first.slice(0, -2));
    expect(later.at(-1)).toBe("More **text**");
  });
});
