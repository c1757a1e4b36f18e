// A long table's head and pieces are each laid out as a table of its own, so that showing a piece
// lays out that piece only (one table of thousands of rows was laid out whole for each piece
// shown, 250-500 ms a frame). They line up as one table in fixed columns whose widths come from
// the text of the head and the first rows.
import type { Element, ElementContent, Root, RootContent } from "hast";
import { isElement } from "./longBlockTrees";
import { rowCells } from "./longBlocks";

/** The rows after the head that the widths are taken from. */
const sampleRows = 64;
/** A column's share is its longest sampled text, in characters, within these bounds. */
const narrowest = 3;
const widest = 40;
/** Below this many characters a column would wrap most words: the table scrolls instead. */
const readable = 16;

export interface TableColumns {
  /** Each column's share of the table's width, as a CSS width. */
  widths: string[];
  /** The width under which the table scrolls sideways instead of narrowing its columns. */
  minWidth: string;
}

/** The head and the first rows of a table's text: what its columns are taken from. */
export function tableSample(text: string): string {
  let end = -1;
  for (let line = 0; line < sampleRows + 2; line++) {
    end = text.indexOf("\n", end + 1);
    if (end < 0) return text;
  }
  return text.slice(0, end);
}

export function tableColumns(sample: string): TableColumns {
  const [head = "", , ...rows] = sample.split("\n");
  const longest = rowCells(head).map((cell) => cell.length);
  for (const row of rows) {
    rowCells(row).forEach((cell, i) => {
      if (i < longest.length) longest[i] = Math.max(longest[i], cell.length);
    });
  }
  const shares = longest.map((length) => Math.min(widest, Math.max(narrowest, length)));
  const total = shares.reduce((sum, share) => sum + share, 0);
  const least = shares.reduce((sum, share) => sum + Math.min(share, readable), 0);
  return {
    widths: shares.map((share) => `${((100 * share) / total).toFixed(3)}%`),
    minWidth: `calc(${least}ch + ${2 * shares.length}rem)`,
  };
}

function sized(row: Element, widths: readonly string[]): Element {
  let column = 0;
  const children = row.children.map((cell) => {
    if (cell.type !== "element") return cell;
    const width = widths[column++];
    return width === undefined ? cell : { ...cell, properties: { ...cell.properties, style: `width: ${width}` } };
  });
  return { ...row, children };
}

function withFirstRowSized<T extends RootContent | ElementContent>(nodes: readonly T[], widths: readonly string[]): T[] {
  const first = nodes.findIndex((node) => isElement(node, "tr"));
  return nodes.map((node, i) => (i === first ? (sized(node as Element, widths) as T) : node));
}

/**
 * The rows of a piece (or the head) with the columns' widths on its first row's cells, which are
 * what a table laid out in fixed columns takes its widths from.
 */
export function withColumnWidths(part: Root, widths: readonly string[]): Root {
  const children = part.children.map((node) =>
    isElement(node, "thead") ? { ...node, children: withFirstRowSized(node.children, widths) } : node,
  );
  return { type: "root", children: withFirstRowSized(children, widths) };
}
