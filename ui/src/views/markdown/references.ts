// Link reference definitions and footnotes reach across blocks: a block built alone must be given
// the definitions it refers to, whichever block holds them and whenever they arrive, and its
// footnote calls must be numbered as in the whole text, with one footnote section at the end.
// Each piece of text (a block, or a piece of a long list or table) is read once for what it
// defines and refers to; the document's definitions and footnote order come from those.
import type { Element, ElementContent, Root, RootContent } from "hast";

export interface TextReferences {
  /** Link definitions it makes, by label, each as its one line. */
  links: Map<string, string> | null;
  /** Bracketed labels it may refer to a link definition by. */
  labels: Set<string> | null;
  /** Footnotes it defines, by label. */
  footnotes: Set<string> | null;
  /** Its text from the first footnote definition on: what the footnote section is built from. */
  footnoteText: string;
  /** Footnote calls outside definitions, in order, by label, with the label as written. */
  calls: { key: string; label: string }[] | null;
}

const linkDefinition = /^ {0,3}\[((?:[^\]\\\n]|\\.){1,999})\]:[ \t]*\S/;
const footnoteDefinition = /^ {0,3}\[\^([^\]\s]{1,999})\]:/;
const footnoteCall = /\[\^([^\]\s]{1,999})\](?!:)/g;
const bracketed = /\[((?:[^[\]\\\n]|\\.){1,999})\]/g;
const fence = /^ {0,3}(`{3,}|~{3,})/;
const codeSpan = /(`+)[^`]*?\1/g;

/** A label as the Markdown parser compares them: white space collapsed, case folded. */
export function labelKey(label: string): string {
  return label.trim().replace(/\s+/g, " ").toLowerCase();
}

const none: TextReferences = { links: null, labels: null, footnotes: null, footnoteText: "", calls: null };

/** What a piece of text defines and refers to, outside code. */
export function textReferences(text: string): TextReferences {
  if (!text.includes("]")) return none;
  const found: TextReferences = { links: null, labels: null, footnotes: null, footnoteText: "", calls: null };
  let open: string | null = null;
  // A link definition starts a paragraph: after a blank line, another link definition or the
  // start (a footnote definition may break into a paragraph, and holds the lines after it).
  let mayDefine = true;
  let inFootnotes = false;
  let position = 0;
  while (position < text.length) {
    const newline = text.indexOf("\n", position);
    const end = newline < 0 ? text.length : newline;
    const line = text.slice(position, end);
    const lineStart = position;
    position = end + 1;
    const fenced = fence.exec(line);
    if (open !== null) {
      if (fenced && fenced[1][0] === open[0] && fenced[1].length >= open.length) open = null;
      mayDefine = open === null;
      continue;
    }
    if (fenced) {
      open = fenced[1];
      continue;
    }
    if (!line.includes("]")) {
      mayDefine = line.trim() === "";
      continue;
    }
    const footnote = footnoteDefinition.exec(line);
    if (footnote) {
      (found.footnotes ??= new Set()).add(labelKey(footnote[1]));
      if (!inFootnotes) found.footnoteText = text.slice(lineStart);
      inFootnotes = true;
      mayDefine = false;
      continue;
    }
    const link = mayDefine ? linkDefinition.exec(line) : null;
    if (link && !link[1].startsWith("^")) {
      found.links ??= new Map();
      const key = labelKey(link[1]);
      if (!found.links.has(key)) found.links.set(key, line);
      continue;
    }
    mayDefine = false;
    const prose = line.includes("`") ? line.replace(codeSpan, "") : line;
    for (const [, label] of prose.matchAll(bracketed)) (found.labels ??= new Set()).add(labelKey(label));
    if (inFootnotes || !prose.includes("[^")) continue;
    for (const [, label] of prose.matchAll(footnoteCall)) (found.calls ??= []).push({ key: labelKey(label), label });
  }
  return found;
}

/** The definitions and footnotes of a whole text, read from its pieces in order. */
export interface DocumentReferences {
  links: Map<string, string>;
  footnotes: Set<string>;
  /** Footnotes called, in the order of their first call, with their number of calls. */
  order: { key: string; label: string; calls: number }[];
  /** The text the footnote section is built from; empty without footnotes called. */
  section: string;
}

export const noReferences: DocumentReferences = { links: new Map(), footnotes: new Set(), order: [], section: "" };

export function documentReferences(pieces: readonly TextReferences[]): DocumentReferences {
  if (!pieces.some((piece) => piece.links || piece.footnotes)) return noReferences;
  const links = new Map<string, string>();
  const footnotes = new Set<string>();
  const footnoteTexts: string[] = [];
  for (const piece of pieces) {
    for (const [key, line] of piece.links ?? []) if (!links.has(key)) links.set(key, line);
    for (const key of piece.footnotes ?? []) footnotes.add(key);
    if (piece.footnoteText) footnoteTexts.push(piece.footnoteText);
  }
  const order: DocumentReferences["order"] = [];
  const byKey = new Map<string, { key: string; label: string; calls: number }>();
  for (const piece of pieces) {
    for (const call of piece.calls ?? []) {
      if (!footnotes.has(call.key)) continue;
      let entry = byKey.get(call.key);
      if (!entry) {
        entry = { key: call.key, label: call.label, calls: 0 };
        byKey.set(call.key, entry);
        order.push(entry);
      }
      entry.calls += 1;
    }
  }
  // The calls in order, as many as the text makes, then the definitions: the section built from
  // this numbers and links back to them as the whole text's does.
  const calls = order.map(({ label, calls }) => Array(calls).fill(`[^${label}]`).join(" ")).join(" ");
  const section = order.length === 0 ? "" : [calls, ...footnoteTexts, [...links.values()].join("\n")].join("\n\n");
  return { links, footnotes, order, section };
}

/**
 * What to append to a piece for building it alone: the link definitions it refers to and a
 * stand-in definition for each footnote it calls (a footnote's text shows in the section only).
 */
export function definitionsFor(piece: TextReferences, document: DocumentReferences): string {
  if (document === noReferences) return "";
  const lines: string[] = [];
  for (const label of piece.labels ?? []) {
    const line = document.links.get(label);
    if (line !== undefined && !piece.links?.has(label)) lines.push(line);
  }
  const called = new Set<string>();
  for (const { key, label } of piece.calls ?? []) {
    if (document.footnotes.has(key) && !piece.footnotes?.has(key) && !called.has(key)) {
      called.add(key);
      lines.push(`[^${label}]: .`);
    }
  }
  return lines.length === 0 ? "" : `\n\n${lines.join("\n")}`;
}

/**
 * How a piece's footnote calls are numbered in the whole text: for each footnote it calls, its
 * number and how many calls of it come before the piece, as "key number before" lines.
 */
export function footnoteNumbering(pieces: readonly TextReferences[], index: number, document: DocumentReferences): string {
  const calls = pieces[index].calls;
  if (!calls || document.order.length === 0) return "";
  const keys = new Set(calls.map((call) => call.key).filter((key) => document.footnotes.has(key)));
  if (keys.size === 0) return "";
  const before = new Map<string, number>();
  for (let i = 0; i < index; i++) {
    for (const { key } of pieces[i].calls ?? []) if (keys.has(key)) before.set(key, (before.get(key) ?? 0) + 1);
  }
  return [...keys]
    .map((key) => `${uriSafe(key)} ${document.order.findIndex((entry) => entry.key === key) + 1} ${before.get(key) ?? 0}`)
    .join("\n");
}

// A footnote's label as its element ids and links hold it (the parser's URI normalisation).
function uriSafe(key: string): string {
  let safe = "";
  for (const char of key) safe += /^[!#$&-;=?-Z_a-z~]$/.test(char) ? char : encodeURIComponent(char);
  return safe;
}

const refPrefix = "#user-content-fn-";
const idPrefix = "user-content-fnref-";

function isSection(node: RootContent): boolean {
  return node.type === "element" && node.tagName === "section" && "dataFootnotes" in node.properties;
}

/**
 * A piece's tree as it draws in the whole text: its own footnote section left out (there is one
 * for the text) and its calls numbered by `numbering` (from footnoteNumbering).
 */
export function inDocument(tree: Root, numbering: string): Root {
  const sectionAt = tree.children.findIndex(isSection);
  if (sectionAt < 0 && numbering === "") return tree;
  const children = tree.children.filter((_, i) => i !== sectionAt);
  if (numbering === "") return { ...tree, children };
  const numbers = new Map<string, { number: string; seen: number }>();
  for (const line of numbering.split("\n")) {
    const [key, number, before] = line.split(" ");
    numbers.set(key, { number, seen: Number(before) });
  }
  const renumber = <T extends RootContent | ElementContent>(node: T): T => {
    if (node.type !== "element") return node;
    const href = node.properties.href;
    if (node.tagName === "a" && "dataFootnoteRef" in node.properties && typeof href === "string" && href.startsWith(refPrefix)) {
      const key = href.slice(refPrefix.length);
      const entry = numbers.get(key);
      if (!entry) return node;
      entry.seen += 1;
      const id = `${idPrefix}${key}${entry.seen > 1 ? `-${entry.seen}` : ""}`;
      return { ...node, properties: { ...node.properties, id }, children: [{ type: "text", value: entry.number }] };
    }
    const mapped = node.children.map(renumber);
    return mapped.some((child, i) => child !== node.children[i]) ? { ...node, children: mapped } : node;
  };
  return { ...tree, children: children.map(renumber) };
}

/** The footnote section of a tree built from DocumentReferences.section. */
export function footnoteSection(tree: Root): Root {
  const section = tree.children.find(isSection) as Element | undefined;
  return { type: "root", children: section ? [section] : [] };
}
