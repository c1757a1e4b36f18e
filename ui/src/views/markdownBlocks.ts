// Splitting Markdown into blocks that render alike alone or together, by one pass over the lines
// with plain string tests (the Markdown lexer's expressions run in the interpreter of the page's
// regex engine, at about 20 µs a character on long paragraphs). A block ends only where a blank
// line is followed by an unindented line that starts something new; inside fenced code, HTML
// blocks, an open HTML element and $$ math nothing splits, and a list keeps its items together.
// The blocks joined give the text back exactly.

const footnoteReference = /\[\^[\w-]{1,200}\](?:[^:]|$)/;
const footnoteDefinition = /\[\^[\w-]{1,200}\]:/;
const linkDefinition = /^ {0,3}\[[^\]\n]+\]:/m;
const fenceOpen = /^( *)(`{3,}|~{3,})(.*)$/;
const listMarker = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const htmlStart = /^ {0,3}<([A-Za-z][\w:-]*)(?=[\s>/]|$)/;
const voidElements = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"]);

// HTML blocks of the kinds that may hold blank lines, with the text that ends each.
const rawHtmlBlocks: [RegExp, string][] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?=[\s>]|$)/i, "</"],
  [/^ {0,3}<!--/, "-->"],
  [/^ {0,3}<\?/, "?>"],
  [/^ {0,3}<![A-Za-z]/, ">"],
  [/^ {0,3}<!\[CDATA\[/, "]]>"],
];

function isBlank(line: string): boolean {
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c !== 32 && c !== 9 && c !== 13) return false;
  }
  return true;
}

function count(text: string, pattern: RegExp): number {
  pattern.lastIndex = 0;
  let n = 0;
  while (pattern.exec(text)) n++;
  return n;
}

function tagBalance(line: string, tag: string): number {
  const opens = line.match(new RegExp(`<${tag}(?=[\\s>/])[^>]*>|<${tag}$`, "gi")) ?? [];
  const selfClosed = opens.filter((open) => open.trimEnd().endsWith("/>")).length;
  return opens.length - selfClosed - count(line, new RegExp(`</${tag}(?=[\\s>])`, "gi"));
}

/** +1 where an element opens at `at` (after a '<'), -1 where one closes, else 0. */
function tagStep(line: string, at: number): number {
  if (line.charCodeAt(at) === 47) return -1;
  let end = at;
  while (end < line.length && /[A-Za-z0-9-]/.test(line[end])) end++;
  if (end === at || !/[A-Za-z]/.test(line[at])) return 0;
  if (voidElements.has(line.slice(at, end).toLowerCase())) return 0;
  const close = line.indexOf(">", end);
  return close > 0 && line[close - 1] === "/" ? 0 : 1;
}

interface Fence {
  marker: string;
  length: number;
}

/** Whether the whole text must be one block: footnotes and link definitions reach across blocks. */
export function needsWholeText(text: string): boolean {
  return footnoteReference.test(text) || footnoteDefinition.test(text) || linkDefinition.test(text);
}

export function splitMarkdownBlocks(text: string): string[] {
  if (text === "") return [];
  if (needsWholeText(text)) return [text];
  const blocks: string[] = [];
  let blockStart = 0;
  let fence: Fence | null = null;
  let rawEnd: string | null = null;
  let openTag: { name: string; depth: number } | null = null;
  let mathOpen = false;
  let listInBlock = false;
  let blankBefore = false;
  let position = 0;
  while (position < text.length) {
    const newline = text.indexOf("\n", position);
    const end = newline < 0 ? text.length : newline;
    const line = text.slice(position, end);
    const lineStart = position;
    position = newline < 0 ? text.length : newline + 1;

    if (fence) {
      const closing = fenceOpen.exec(line);
      if (closing && closing[2][0] === fence.marker && closing[2].length >= fence.length && isBlank(closing[3])) fence = null;
      continue;
    }
    if (rawEnd) {
      if (line.includes(rawEnd)) rawEnd = null;
      continue;
    }
    if (isBlank(line)) {
      blankBefore = true;
      continue;
    }
    const first = line.charCodeAt(0);
    const startsNew = first !== 32 && first !== 9 && !(listInBlock && listMarker.test(line));
    if (blankBefore && startsNew && !mathOpen && !openTag && lineStart > blockStart) {
      blocks.push(text.slice(blockStart, lineStart));
      blockStart = lineStart;
      listInBlock = false;
    }
    blankBefore = false;

    if (openTag) {
      openTag.depth += tagBalance(line, openTag.name);
      if (openTag.depth <= 0) openTag = null;
    }
    const opened = fenceOpen.exec(line);
    // Indented four or more outside a list, it is indented code, not a fence.
    if (opened && (opened[1].length < 4 || listInBlock) && !(opened[2][0] === "`" && opened[3].includes("`"))) {
      fence = { marker: opened[2][0], length: opened[2].length };
      continue;
    }
    if (listMarker.test(line)) listInBlock = true;
    const raw = rawHtmlBlocks.find(([start]) => start.test(line));
    if (raw) {
      const after = line.slice(line.indexOf("<") + 2);
      if (!after.includes(raw[1])) rawEnd = raw[1];
      continue;
    }
    const html: RegExpExecArray | null = openTag ? null : htmlStart.exec(line);
    if (html && !voidElements.has(html[1].toLowerCase())) {
      const depth = tagBalance(line, html[1]);
      if (depth > 0) openTag = { name: html[1], depth };
    }
    if (line.includes("$$") && count(line, /\$\$/g) % 2 === 1) mathOpen = !mathOpen;
  }
  blocks.push(text.slice(blockStart));
  return blocks;
}

/**
 * How deeply a block nests, counted cheaply from its text: block quote markers and indentation
 * (two columns a level) at the starts of lines, and open brackets and HTML elements outside
 * code. An upper bound for lists and quotes, close enough for the rest; counting stops once
 * past `stopAt`.
 */
export function nestingDepth(block: string, stopAt = Infinity): number {
  let deepest = 0;
  let brackets = 0;
  let tags = 0;
  let fence: Fence | null = null;
  let position = 0;
  while (position < block.length && deepest <= stopAt) {
    const newline = block.indexOf("\n", position);
    const end = newline < 0 ? block.length : newline;
    const line = block.slice(position, end);
    position = end + 1;
    const opened = fenceOpen.exec(line);
    if (fence) {
      if (opened && opened[2][0] === fence.marker && opened[2].length >= fence.length && isBlank(opened[3])) fence = null;
      continue;
    }
    if (opened && !(opened[2][0] === "`" && opened[3].includes("`"))) {
      fence = { marker: opened[2][0], length: opened[2].length };
      continue;
    }
    if (isBlank(line)) brackets = 0;
    let containers = 0;
    let columns = 0;
    let i = 0;
    for (; i < line.length; i++) {
      const c = line.charCodeAt(i);
      if (c === 32) columns += 1;
      else if (c === 9) columns += 4;
      else if (c === 62) containers += 1; // '>'
      else break;
    }
    deepest = Math.max(deepest, containers + Math.floor(columns / 2));
    let inCode = false;
    for (; i < line.length; i++) {
      const c = line.charCodeAt(i);
      if (c === 96) inCode = !inCode; // '`'
      else if (inCode) continue;
      else if (c === 91) deepest = Math.max(deepest, ++brackets); // '['
      else if (c === 93 && brackets > 0) brackets -= 1;
      else if (c === 60) deepest = Math.max(deepest, (tags = Math.max(0, tags + tagStep(line, i + 1))));
    }
  }
  return deepest;
}
