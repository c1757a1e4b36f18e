import { describe, expect, it } from "vitest";
import { IncrementalBlocks } from "../../../../src/views/markdown/incrementalBlocks";
import { BlockScanner, splitMarkdownBlocks } from "../../../../src/views/markdown/markdownBlocks";

const answer = [
  "# Title\n\n",
  "First paragraph with **bold** text.\n\n",
  "- one\n- two\n\n",
  "```ts\nconst a = 1;\n\nconst b = 2;\n```\n\n",
  "1. first\n\n2. second\n\n",
  "<div>\n\nin a div\n\n</div>\n\n",
  "Last paragraph.\n",
].join("");

describe("BlockScanner", () => {
  it("finds the blocks of a text fed in pieces as of the whole, at every step", () => {
    for (const size of [1, 3, 17]) {
      const scanner = new BlockScanner();
      for (let end = size; end < answer.length + size; end += size) {
        const text = answer.slice(0, end);
        const starts = scanner.scan(text);
        expect(starts.map((start, i) => text.slice(start, starts[i + 1] ?? text.length))).toEqual(splitMarkdownBlocks(text));
      }
    }
  });
});

describe("IncrementalBlocks", () => {
  it("ends with the blocks of the whole text when fed piece by piece", () => {
    const blocks = new IncrementalBlocks();
    for (let end = 1; end < answer.length; end += 3) blocks.next(answer.slice(0, end));
    expect(blocks.next(answer)).toEqual(splitMarkdownBlocks(answer));
  });

  it("starts over when the text is replaced rather than extended", () => {
    const blocks = new IncrementalBlocks();
    blocks.next(answer);
    const other = "Another answer.\n\n- x\n";
    expect(blocks.next(other)).toEqual(splitMarkdownBlocks(other));
  });
});
