import { describe, expect, it } from "vitest";
import { parseMarkdownIntoBlocks } from "streamdown";
import { IncrementalBlocks } from "../../../src/views/incrementalBlocks";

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
