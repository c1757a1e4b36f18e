// Splitting Markdown into blocks that render alike alone or together, by one pass over the lines
// with plain string tests (the Markdown lexer's expressions run in the interpreter of the page's
// regex engine, at about 20 µs a character on long paragraphs). A block ends only where a blank
// line is followed by an unindented line that starts something new; inside fenced code, HTML
// blocks, an open HTML element and $$ math nothing splits, and a list keeps its items together.
// The blocks joined give the text back exactly.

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

interface ScanState {
  blockStart: number;
  fence: Fence | null;
  rawEnd: string | null;
  openTag: { name: string; depth: number } | null;
  mathOpen: boolean;
  listInBlock: boolean;
  blankBefore: boolean;
}

const startState = (): ScanState => ({
  blockStart: 0,
  fence: null,
  rawEnd: null,
  openTag: null,
  mathOpen: false,
  listInBlock: false,
  blankBefore: false,
});

/** The first character that is not a space or tab, and its column; -1 for a blank line. */
function lead(line: string): { at: number; code: number } {
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c !== 32 && c !== 9) return c === 13 && i === line.length - 1 ? { at: -1, code: 0 } : { at: i, code: c };
  }
  return { at: -1, code: 0 };
}

const backtick = 96;
const tilde = 126;
const lessThan = 60;

function mayListMarker(code: number): boolean {
  return code === 45 || code === 43 || code === 42 || (code >= 48 && code <= 57); // - + * digit
}

/**
 * Reads one line starting at `lineStart`; answers where a new block starts, if it does. The
 * expressions run only on lines whose first character could begin what they look for.
 */
function scanLine(state: ScanState, line: string, lineStart: number): number | null {
  const { at, code } = lead(line);
  if (state.fence) {
    if (code !== state.fence.marker.charCodeAt(0)) return null;
    const closing = fenceOpen.exec(line);
    const fence = state.fence;
    if (closing && closing[2][0] === fence.marker && closing[2].length >= fence.length && isBlank(closing[3])) state.fence = null;
    return null;
  }
  if (state.rawEnd) {
    if (line.includes(state.rawEnd)) state.rawEnd = null;
    return null;
  }
  if (at < 0) {
    state.blankBefore = true;
    return null;
  }
  const list = mayListMarker(code) && listMarker.test(line);
  let boundary: number | null = null;
  const startsNew = at === 0 && !(state.listInBlock && list);
  if (state.blankBefore && startsNew && !state.mathOpen && !state.openTag && lineStart > state.blockStart) {
    boundary = lineStart;
    state.blockStart = lineStart;
    state.listInBlock = false;
  }
  state.blankBefore = false;

  if (state.openTag) {
    state.openTag.depth += tagBalance(line, state.openTag.name);
    if (state.openTag.depth <= 0) state.openTag = null;
  }
  if (code === backtick || code === tilde) {
    const opened = fenceOpen.exec(line);
    // Indented four or more outside a list, it is indented code, not a fence.
    if (opened && (opened[1].length < 4 || state.listInBlock) && !(opened[2][0] === "`" && opened[3].includes("`"))) {
      state.fence = { marker: opened[2][0], length: opened[2].length };
      return boundary;
    }
  }
  if (list) state.listInBlock = true;
  if (code === lessThan && at < 4) {
    const raw = rawHtmlBlocks.find(([start]) => start.test(line));
    if (raw) {
      const after = line.slice(line.indexOf("<") + 2);
      if (!after.includes(raw[1])) state.rawEnd = raw[1];
      return boundary;
    }
    const html: RegExpExecArray | null = state.openTag ? null : htmlStart.exec(line);
    if (html && !voidElements.has(html[1].toLowerCase())) {
      const depth = tagBalance(line, html[1]);
      if (depth > 0) state.openTag = { name: html[1], depth };
    }
  }
  if (line.includes("$$") && count(line, /\$\$/g) % 2 === 1) state.mathOpen = !state.mathOpen;
  return boundary;
}

/**
 * Where the blocks of a growing text start, reading each complete line once; the last, still
 * growing line is read again on each call without changing what was read before.
 */
export class BlockScanner {
  private state = startState();
  private scanned = 0;
  private readonly starts: number[] = [0];

  /** The start of every block of `text`, which extends the text of the previous call. */
  scan(text: string): readonly number[] {
    let position = this.scanned;
    for (let newline = text.indexOf("\n", position); newline >= 0; newline = text.indexOf("\n", position)) {
      const start = scanLine(this.state, text.slice(position, newline), position);
      if (start !== null) this.starts.push(start);
      position = newline + 1;
    }
    this.scanned = position;
    if (position >= text.length) return this.starts;
    const trial = { ...this.state, openTag: this.state.openTag && { ...this.state.openTag } };
    const start = scanLine(trial, text.slice(position), position);
    return start === null ? this.starts : [...this.starts, start];
  }
}

export function splitMarkdownBlocks(text: string): string[] {
  if (text === "") return [];
  const starts = new BlockScanner().scan(text);
  return starts.map((start, i) => text.slice(start, starts[i + 1] ?? text.length));
}

function spaceOrEnd(line: string, at: number): boolean {
  return at >= line.length || line.charCodeAt(at) === 32 || line.charCodeAt(at) === 9;
}

/** Where a list marker ("-", "+", "*", "1." or "1)") starting at `at` ends, or -1 if none does. */
function listMarkerEnd(line: string, at: number): number {
  const c = line.charCodeAt(at);
  if (c === 45 || c === 43 || c === 42) return spaceOrEnd(line, at + 1) ? at + 1 : -1;
  let end = at;
  while (end < line.length && end - at < 9 && line.charCodeAt(end) >= 48 && line.charCodeAt(end) <= 57) end++;
  if (end === at || (line[end] !== "." && line[end] !== ")")) return -1;
  return spaceOrEnd(line, end + 1) ? end + 1 : -1;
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
      else {
        // List markers one after another on a line ("- - - x") open one list inside another.
        const end = listMarkerEnd(line, i);
        if (end < 0) break;
        containers += 1;
        i = end - 1;
      }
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
