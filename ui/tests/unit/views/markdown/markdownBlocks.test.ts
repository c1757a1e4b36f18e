import { describe, expect, it } from "vitest";
import type { Root, RootContent } from "hast";
import { nestingDepth, splitMarkdownBlocks } from "../../../../src/views/markdown/markdownBlocks";
import { blockKind, codeBlockLimit, markdownBlockLimit, maxNestingDepth } from "../../../../src/views/markdown/blockKind";
import { MarkdownDocument } from "../../../../src/views/markdown/markdownDocument";
import { buildTree, buildTreeWithRaw } from "../../../../src/views/markdown/markdownPipeline";
import { footnoteSection, inDocument } from "../../../../src/views/markdown/references";

// The top-level nodes a text renders to, without the line breaks between them.
function rendered(tree: Root): RootContent[] {
  return tree.children.filter((node) => !(node.type === "text" && node.value.trim() === ""));
}

const cases = [
  { name: "paragraphs and a heading", text: "# Title\n\nOne.\n\nTwo **bold**.\n", blocks: 3 },
  { name: "a loose list stays one block", text: "- one\n\n- two\n\n  more of two\n\n- three\n\nAfter.\n", blocks: 2 },
  { name: "an ordered list after a paragraph", text: "Intro.\n\n1. a\n2. b\n\n3. c\n", blocks: 2 },
  { name: "a fence holding blank lines", text: "```js\nconst a = 1;\n\n\nconst b = 2;\n```\n\nAfter.\n", blocks: 2 },
  { name: "a tilde fence with a longer closing fence", text: "~~~\nx\n\ny\n~~~~\n\nz\n", blocks: 2 },
  { name: "an unclosed fence takes the rest", text: "Before.\n\n```\ncode\n\nstill code\n", blocks: 2 },
  { name: "an HTML element open across blank lines", text: "<div>\n\n**inside**\n\n</div>\n\nAfter.\n", blocks: 2 },
  { name: "an HTML comment across blank lines", text: "<!-- a\n\nb -->\n\nText.\n", blocks: 2 },
  { name: "display math across a blank line", text: "$$\nx = 1\n\ny = 2\n$$\n\nText.\n", blocks: 2 },
  { name: "indented code after a paragraph", text: "Para.\n\n    code\n\n    more\n\nEnd.\n", blocks: 2 },
  { name: "a table, a quote and a rule", text: "| a | b |\n|---|---|\n| 1 | 2 |\n\n> quote\n\n---\n", blocks: 3 },
  { name: "link definitions", text: "See [x].\n\nMore.\n\n[x]: https://example.com\n", blocks: 3 },
  { name: "footnotes", text: "A note[^1].\n\nMore.\n\n[^1]: The note.\n", blocks: 3 },
  { name: "CRLF line ends", text: "One.\r\n\r\nTwo.\r\n", blocks: 2 },
];

describe("splitMarkdownBlocks", () => {
  it.each(cases)("$name", ({ text, blocks }) => {
    const split = splitMarkdownBlocks(text);
    expect(split.join("")).toBe(text);
    expect(split).toHaveLength(blocks);
  });

  it.each(cases)("$name renders alike in blocks and whole", ({ text }) => {
    const { blocks, footnotes } = new MarkdownDocument().next(text, false);
    const parts = blocks.flatMap(({ units: [unit] }) => rendered(inDocument(buildTree(unit.source), unit.footnotes)));
    if (footnotes) parts.push(...rendered(footnoteSection(buildTree(footnotes.source))));
    expect(parts).toEqual(rendered(buildTree(text)));
  });

  it("splits a long line, a long list and deep quotes back into the same text", () => {
    for (const text of ["x".repeat(2_000_000), "- item\n".repeat(100_000), "> ".repeat(1500) + "deep\n"]) {
      expect(splitMarkdownBlocks(text).join("")).toBe(text);
    }
  });

  it("gives nothing for an empty text", () => {
    expect(splitMarkdownBlocks("")).toEqual([]);
  });
});

describe("nestingDepth", () => {
  const nestedList = (levels: number) =>
    Array.from({ length: levels }, (_, i) => `${"  ".repeat(i)}- level ${i}`).join("\n");

  it.each([
    { name: "a plain paragraph", text: "Just words (and parentheses) here.", depth: 0 },
    { name: "a list three levels deep", text: nestedList(3), atMost: 4 },
    { name: "a list 1,500 levels deep", text: nestedList(1500), atLeast: 1000 },
    { name: "quotes 40 deep", text: ">".repeat(40) + " deep", atLeast: 40 },
    { name: "list markers 1,500 deep on one line", text: "- ".repeat(1500) + "deep", atLeast: 1500 },
    { name: "numbered and bulleted markers 40 deep", text: "1. * ".repeat(20) + "deep", atLeast: 40 },
    { name: "words that begin like markers", text: "-x *y* 12.5 1.x 3)", depth: 0 },
    { name: "brackets 50 deep", text: "[".repeat(50) + "x" + "]".repeat(50), atLeast: 50 },
    { name: "HTML elements 40 deep", text: "<span>".repeat(40) + "x", atLeast: 40 },
    { name: "void elements and self-closed ones", text: "a<br>b<br>c<img src=x><x-y/>".repeat(20), depth: 0 },
    { name: "generics in inline code", text: "`Vec<Vec<Vec<T>>>` ".repeat(20), depth: 0 },
    { name: "indentation inside fenced code", text: "```\n" + " ".repeat(200) + "x\n```\n", depth: 0 },
  ])("$name", ({ text, depth, atMost, atLeast }) => {
    const found = nestingDepth(text);
    if (depth !== undefined) expect(found).toBe(depth);
    if (atMost !== undefined) expect(found).toBeLessThanOrEqual(atMost);
    if (atLeast !== undefined) expect(found).toBeGreaterThanOrEqual(atLeast);
  });
});

describe("blockKind", () => {
  it.each([
    { name: "an ordinary block", text: "Some **text**.", kind: "markdown" },
    { name: "a block at the size limit", text: "a".repeat(markdownBlockLimit), kind: "markdown" },
    { name: "a block past the size limit", text: "a".repeat(markdownBlockLimit + 1), kind: "plain" },
    { name: "a code block past the block limit", text: "```\n" + "x\n".repeat(markdownBlockLimit) + "```\n", kind: "markdown" },
    { name: "a code block past its own limit", text: "```\n" + "x".repeat(codeBlockLimit) + "\n```\n", kind: "plain" },
    { name: "quotes past the nesting limit", text: ">".repeat(maxNestingDepth + 1) + " x", kind: "plain" },
    { name: "a list past the nesting limit", text: Array.from({ length: 40 }, (_, i) => "  ".repeat(i) + "- x").join("\n"), kind: "plain" },
    { name: "list markers past the nesting limit", text: "- ".repeat(1500) + "deep", kind: "plain" },
    { name: "a list at the nesting limit", text: Array.from({ length: 16 }, (_, i) => "  ".repeat(i) + "- x").join("\n"), kind: "markdown" },
  ])("$name", ({ text, kind }) => {
    expect(blockKind(text)).toBe(kind);
  });
});

describe("buildTree", () => {
  it.each([
    ...cases.map(({ name, text }) => ({ name, text })),
    { name: "task lists", text: "- [ ] open\n- [x] done\n" },
    { name: "autolinks and entities", text: "Mail a@b.com, see www.example.com and https://x.y/z?q=1 &amp; &copy; 5 > 3\n" },
    { name: "a table with alignment and code", text: "| a | b |\n|:-|-:|\n| `x\\|y` | **b** |\n" },
    { name: "an image and a hard break", text: "![alt](https://x/y.png \"t\")  \nnext\n" },
  ])("$name builds as with the raw HTML step", ({ text }) => {
    expect(buildTree(text)).toEqual(buildTreeWithRaw(text));
  });
});

describe("ordered lists", () => {
  const listOf = (text: string) => {
    const list = buildTree(text).children.find((node) => node.type === "element" && node.tagName === "ol");
    return list?.type === "element" ? list : undefined;
  };
  const numbered = (from: number, count: number) => Array.from({ length: count }, (_, i) => `${from + i}. item`).join("\n") + "\n";

  it.each([
    { name: "numbers up to 999", text: numbered(997, 3), style: undefined },
    { name: "a last number of four digits", text: numbered(998, 3), style: "--list-digits: 4" },
    { name: "a first number of seven digits", text: numbered(1234567, 1), style: "--list-digits: 7" },
    { name: "short, from 1", text: numbered(1, 5), style: undefined },
  ])("$name: room for the markers' digits", ({ text, style }) => {
    expect(listOf(text)?.properties.style).toBe(style);
    expect(listOf(`<b>x</b>\n\n${text}`)?.properties.style).toBe(style);
  });
});
