import { describe, expect, it } from "vitest";
import type { Element, ElementContent, Root, RootContent } from "hast";
import { markdownBlockLimit } from "../../../../src/views/markdown/blockKind";
import { longBlockFrom, pieceRows } from "../../../../src/views/markdown/longBlocks";
import { holdsTasks, listShell, piecePart, tableHead } from "../../../../src/views/markdown/longBlockTrees";
import { MarkdownDocument, type DocumentModel } from "../../../../src/views/markdown/markdownDocument";
import { buildTree } from "../../../../src/views/markdown/markdownPipeline";
import { footnoteSection, inDocument } from "../../../../src/views/markdown/references";

type Node = RootContent | ElementContent;

// Line breaks between elements differ where pieces meet; they draw nothing.
function withoutBreaks<T extends Root | Node>(node: T): T {
  if (!("children" in node)) return node;
  const children = (node.children as Node[]).filter((child) => !(child.type === "text" && /^\n+$/.test(child.value)));
  return { ...node, children: children.map(withoutBreaks) } as T;
}

function element(tagName: string, properties: Element["properties"], children: ElementContent[]): Element {
  return { type: "element", tagName, properties, children };
}

/** The tree the view draws for a document: its blocks, long ones from their pieces, then the footnotes. */
function drawnTree(model: DocumentModel): Root {
  const children: RootContent[] = [];
  for (const block of model.blocks) {
    expect(block.units.some((unit) => unit.plain)).toBe(false);
    const trees = block.units.map((unit) => inDocument(buildTree(unit.source, unit.loose), unit.footnotes));
    if (block.long === null) {
      children.push(...trees[0].children);
    } else {
      const parts = trees.map((tree) => piecePart(block.long!, tree).children as ElementContent[]);
      // Each piece knows how many items or rows come before it (an ordered list numbers its pieces so).
      const counts = parts.map((part) => part.filter((node) => node.type === "element").length);
      expect(block.itemsBefore).toEqual(counts.map((_, k) => counts.slice(0, k).reduce((sum, count) => sum + count, 0)));
      if (block.long === "list") {
        const shell = listShell(block.text);
        const properties: Element["properties"] = {};
        if (trees.some(holdsTasks)) properties.className = ["contains-task-list"];
        if (shell.start !== undefined) properties.start = shell.start;
        children.push(element(shell.tagName, properties, parts.flat()));
      } else {
        children.push(element("table", {}, [...(tableHead(trees[0])!.children as ElementContent[]), element("tbody", {}, parts.flat())]));
      }
    }
  }
  if (model.footnotes) children.push(...footnoteSection(buildTree(model.footnotes.source)).children);
  return withoutBreaks({ type: "root", children });
}

const words = (i: number) => `item ${i} with **marks**, \`code\` and a [link](https://example.com/${i})`;
const longList = (count: number, marker: (i: number) => string, gap = "\n") =>
  Array.from({ length: count }, (_, i) => `${marker(i)} ${words(i)}`).join(gap) + "\n";
const longTable = (rows: number) =>
  "| name | value | note |\n|:---|---:|:---:|\n" +
  Array.from({ length: rows }, (_, i) => `| row ${i} | ${i * 7} | \`${i}\` and *more* |`).join("\n") +
  "\n";

const cases = [
  { name: "a reference link defined after it", text: "See [docs][d] and [D].\n\nMore.\n\n[d]: https://example.com/docs \"Docs\"\n" },
  { name: "a reference link defined before it", text: "[site]: https://example.com\n\nVisit [the site][site] or [site][].\n" },
  { name: "footnotes called from several blocks", text: "A note[^n].\n\nAgain[^n] and another[^m].\n\n[^n]: The note.\n[^m]: The other, with a [link][d].\n\n[d]: https://example.com\n" },
  { name: "footnotes defined before their calls", text: "[^a]: First.\n\n[^b]: Second\n    on two lines.\n\nCalls[^b] then[^a].\n" },
  { name: "a call of a footnote never defined", text: "Not a note[^x].\n\n[^y]: Unused.\n" },
  { name: "a call inside code", text: "Code `[^n]` and a call[^n].\n\n```\n[^n]\n```\n\n[^n]: The note.\n" },
  { name: "a list of 1,000 items", text: longList(1000, () => "-") },
  { name: "an ordered list numbered 1. throughout", text: longList(900, () => "1.") },
  { name: "an ordered list from 7", text: longList(900, (i) => `${i + 7})`) },
  { name: "a loose list", text: longList(900, () => "*", "\n\n") },
  { name: "a list of tasks", text: longList(900, (i) => (i === 800 ? "- [x]" : "-")) },
  { name: "a list with nested items and code", text: Array.from({ length: 400 }, (_, i) => `- ${words(i)}\n  - nested ${i}\n\n    \`\`\`js\n    const x${i} = 1;\n    \`\`\``).join("\n") + "\n" },
  { name: "a table of 1,500 rows", text: longTable(1500) },
  { name: "a long list with footnotes and definitions after it", text: longList(900, (i) => (i % 300 === 0 ? "- [^n] [d] [e]" : "-")) + "\n[d]: https://example.com\n[^n]: The note.\n[e]: https://example.com/e, in the note\n" },
  { name: "a footnote breaking into a paragraph", text: "Para[^a] text\n[^a]: note\n    more\n[d]: https://x.com\n\n[d] [^a]\n" },
];

describe("MarkdownDocument", () => {
  it.each(cases)("$name draws as the whole text, opened whole and streamed", ({ text }) => {
    const whole = withoutBreaks(buildTree(text));
    const opened = new MarkdownDocument().next(text, false);
    expect(drawnTree(opened)).toEqual(whole);
    const streamed = new MarkdownDocument();
    for (let end = 0; end < text.length; end += 997) streamed.next(text.slice(0, end), true);
    expect(drawnTree(streamed.next(text, false))).toEqual(whole);
  }, 60_000);

  it("cuts long lists and tables into pieces, and the hostile ones not", () => {
    const deep = Array.from({ length: 1500 }, (_, i) => `${"  ".repeat(i)}- level ${i}`).join("\n");
    const kinds = [longList(2500, () => "-"), longTable(5000), "- " + "word ".repeat(30_000), deep].map(
      (text) => new MarkdownDocument().next(text, false).blocks[0],
    );
    expect(kinds.map((block) => block.long)).toEqual(["list", "table", null, null]);
    expect(kinds[0].units.length).toBeGreaterThan(5);
    expect(kinds[0].units.every((unit) => unit.source.length < 10_000)).toBe(true);
    // A table's short rows are cut by their count: the web view's cost grows with the elements drawn.
    const table = kinds[1];
    const rows = [...table.itemsBefore!.slice(1), table.items!].map((end, k) => end - table.itemsBefore![k]);
    expect(Math.max(...rows)).toBeLessThanOrEqual(pieceRows);
    expect(table.units.length).toBeGreaterThanOrEqual(5000 / pieceRows);
    expect(kinds.slice(2).map((block) => block.units[0].plain)).toEqual([true, true]);
  });

  it.each([
    { name: "a list of another marker", text: longList(600, () => "-") + longList(600, () => "*") },
    { name: "a heading breaking into a list", text: longList(600, () => "-") + "# Heading\n" + longList(600, () => "-") },
    { name: "a table a paragraph follows", text: longTable(900) + "\n  not a row\n" },
  ])("draws $name as one block", ({ text }) => {
    expect(text.length).toBeGreaterThan(longBlockFrom);
    expect(new MarkdownDocument().next(text, false).blocks.map((block) => block.long)).toEqual([null]);
  });

  it("gives a 1 MB list in pieces of a few kilobytes, read once as it streams", () => {
    const text = longList(16_000, () => "-");
    expect(text.length).toBeGreaterThan(1_000_000);
    const document = new MarkdownDocument();
    let model = document.next("", true);
    for (let end = 0; end < text.length; end += 16_384) model = document.next(text.slice(0, end), true);
    const before = model.blocks[0].units;
    model = document.next(text, false);
    const units = model.blocks[0].units;
    expect(units.length).toBeGreaterThan(100);
    expect(units.map((unit) => unit.text).join("")).toBe(text);
    // The pieces read before the last stayed the same objects.
    expect(units.slice(0, before.length - 2).every((unit, i) => unit === before[i])).toBe(true);
  });

  it("hands a block its definitions when they arrive in a later piece, and keeps the blocks that need none", () => {
    const document = new MarkdownDocument();
    const first = document.next("Intro.\n\nSee [docs][d] and note[^n].", true);
    expect(first.blocks[1].units[0].source).toBe("See [docs][d] and note[^n].");
    const later = document.next("Intro.\n\nSee [docs][d] and note[^n].\n\n[d]: https://example.com/docs\n[^n]: The note.\n", false);
    expect(later.blocks[0]).toBe(first.blocks[0]);
    expect(later.blocks[1].units[0].source).toBe("See [docs][d] and note[^n].\n\n\n\n[d]: https://example.com/docs\n[^n]: .");
    expect(later.footnotes?.source).toContain("[^n]: The note.");
  });

  it("repairs the unit an answer streams into only while it streams, and only while it is small", () => {
    const last = (text: string, streaming: boolean) => new MarkdownDocument().next(text, streaming).blocks.at(-1)!.units.at(-1)!;
    expect(last("Done.\n\nsome **bold", true).source).toBe("some **bold**");
    expect(last("some **bold", false).source).toBe("some **bold");
    const huge = "**" + "word ".repeat(markdownBlockLimit / 4);
    expect(last(huge, true).source).toBe(huge);
    expect(last(longList(900, () => "-") + "- some **bold", true).source.endsWith("- some **bold**")).toBe(true);
  });
});
