import { describe, expect, it } from "vitest";
import type { Element, Root } from "hast";
import { tableColumns, tableSample, withColumnWidths } from "../../../../src/views/markdown/tableColumns";

const table = (head: string, rows: string[]) => `${head}\n|---|---|\n${rows.join("\n")}\n`;
const shares = (widths: string[]) => widths.map((width) => Math.round(parseFloat(width)));

describe("tableColumns", () => {
  it.each([
    { name: "the longest text of each column", text: table("| a | b |", ["| longer | x |", "| y | twelve chars |"]), expected: [33, 67] },
    { name: "within bounds", text: table("| a | b |", ["| x | " + "w".repeat(300) + " |"]), expected: [7, 93] },
    { name: "escaped pipes inside a cell", text: table("| a | b |", ["| one \\| two | x |"]), expected: [77, 23] },
  ])("shares the width by $name", ({ text, expected }) => {
    expect(shares(tableColumns(tableSample(text)).widths)).toEqual(expected);
  });

  it("keeps the columns once the first rows are in, however the table grows", () => {
    const rows = Array.from({ length: 100 }, (_, i) => `| row ${i} | ${i} |`);
    const early = tableColumns(tableSample(table("| name | n |", rows)));
    const later = tableColumns(tableSample(table("| name | n |", [...rows, "| " + "w".repeat(90) + " | 1 |"])));
    expect(later).toEqual(early);
  });

  it("puts the widths on the first row's cells, the head's included", () => {
    const cell = (tagName: string): Element => ({ type: "element", tagName, properties: {}, children: [] });
    const row = (tagName: string): Element => ({ type: "element", tagName: "tr", properties: {}, children: [cell(tagName), cell(tagName)] });
    const head: Root = { type: "root", children: [{ type: "element", tagName: "thead", properties: {}, children: [row("th")] }] };
    const rows: Root = { type: "root", children: [row("td"), row("td")] };
    const styles = (tree: Root) =>
      JSON.stringify(tree).match(/"style":"[^"]*"/g);
    expect(styles(withColumnWidths(head, ["25%", "75%"]))).toEqual(['"style":"width: 25%"', '"style":"width: 75%"']);
    const sized = withColumnWidths(rows, ["25%", "75%"]);
    expect(styles(sized)).toEqual(['"style":"width: 25%"', '"style":"width: 75%"']);
    expect((sized.children[1] as Element).children.every((child) => (child as Element).properties.style === undefined)).toBe(true);
  });
});
