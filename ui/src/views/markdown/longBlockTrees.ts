// The parts of a long list or table that its pieces' trees give: the items of a list piece, the
// rows of a table piece, the table's head, and the list element they all go in, as the whole
// block's tree would have them.
import type { Element, ElementContent, Root, RootContent } from "hast";
import type { LongKind } from "./longBlocks";

export function isElement(node: RootContent | ElementContent, tagName?: string): node is Element {
  return node.type === "element" && (tagName === undefined || node.tagName === tagName);
}

function isBlankText(node: RootContent): boolean {
  return node.type === "text" && node.value.trim() === "";
}

function firstElement(nodes: readonly (RootContent | ElementContent)[], ...tagNames: string[]): Element | undefined {
  return nodes.find((node): node is Element => isElement(node) && tagNames.includes(node.tagName));
}

/**
 * What a piece adds to its long block: a list piece its items (and anything else its text held
 * after them), a table piece its body's rows.
 */
export function piecePart(kind: LongKind, tree: Root): Root {
  if (kind === "list") {
    const list = firstElement(tree.children, "ul", "ol");
    if (!list) return tree;
    const rest = tree.children.filter((node) => node !== list && !isBlankText(node)) as ElementContent[];
    return { type: "root", children: [...list.children, ...rest] };
  }
  const table = firstElement(tree.children, "table");
  const body = table && firstElement(table.children, "tbody");
  return { type: "root", children: body ? body.children : [] };
}

/**
 * A piece of an ordered list whose first item carries its number: each piece is laid out in a box
 * of its own, which counts its items afresh.
 */
export function numberedFrom(part: Root, value: number): Root {
  const first = part.children.findIndex((node) => isElement(node, "li"));
  if (first < 0) return part;
  const item = part.children[first] as Element;
  const children = [...part.children];
  children[first] = { ...item, properties: { ...item.properties, value: String(value) } };
  return { type: "root", children };
}

/** A table piece's head row, drawn once for the table. */
export function tableHead(tree: Root): Root | null {
  const table = firstElement(tree.children, "table");
  const head = table && firstElement(table.children, "thead");
  return head ? { type: "root", children: [head] } : null;
}

/** Whether a list piece holds task items, which mark the whole list. */
export function holdsTasks(tree: Root): boolean {
  const list = firstElement(tree.children, "ul", "ol");
  const className = list?.properties.className;
  return Array.isArray(className) && className.includes("contains-task-list");
}

export interface ListShell {
  tagName: "ul" | "ol";
  /** An ordered list's first number, when it is not 1. */
  start?: number;
}

const firstMarker = /^ {0,3}(?:[-+*]|(\d{1,9})[.)])/;

/** The list element of a long list, from its first line. */
export function listShell(text: string): ListShell {
  const number = firstMarker.exec(text)?.[1];
  if (number === undefined) return { tagName: "ul" };
  const start = Number(number);
  return start === 1 ? { tagName: "ol" } : { tagName: "ol", start };
}
