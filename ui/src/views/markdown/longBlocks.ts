// A long list or table is built in pieces, each small enough to build and draw within a frame,
// and drawn as one list or table. A list is cut before one of its own items, a table before one
// of its rows (each piece of a table is built with the table's header); the text is read once,
// line by line, as it grows. A block that turns out to be more than one list or one table (a
// list of another marker, a heading breaking in) is not cut: it is drawn as any block its size.

/** Blocks longer than this are cut into pieces if they are one list or one table. */
export const longBlockFrom = 16 * 1024;
/** A piece ends before the first item or row past this length... */
export const pieceTarget = 8 * 1024;
/**
 * ...and a table's before the first row past this many: short rows of marked-up cells hold many
 * elements for their length, and the web view took 100 ms a frame to draw 230 rows of 8 KB.
 */
export const pieceRows = 64;

export type LongKind = "list" | "table";

export interface LongShape {
  kind: LongKind;
  /** Where each piece starts in the block. */
  starts: readonly number[];
  /** How many of the block's items (a table's rows) come before each piece. */
  itemsBefore: readonly number[];
  /** The block's items (a table's rows). */
  items: number;
  /** A table's header and delimiter rows, which each piece of it is built with. */
  header: string;
  /** Items of the list are separated by blank lines: every piece is built loose. */
  loose: boolean;
}

const listItem = /^( {0,3})([-+*]|\d{1,9}[.)])([ \t]+|$)/;
const anyItem = /^([ \t]*)([-+*]|\d{1,9}[.)])([ \t]+|$)/;
const fenceLine = /^ *(`{3,}|~{3,})/;
// Lines that end a list or a table instead of continuing it.
const breaksIn = /^ {0,3}(?:#{1,6}(?:[ \t]|$)|>|`{3,}|~{3,}|<[A-Za-z/!?]|\[\^[^\]\s]+\]:|(?:\*[ \t]*){3,}$|(?:-[ \t]*){3,}$|(?:_[ \t]*){3,}$)/;
const delimiterRow = /^ {0,3}\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;

function indentOf(line: string): number {
  let columns = 0;
  for (const char of line) {
    if (char === " ") columns += 1;
    else if (char === "\t") columns += 4 - (columns % 4);
    else break;
  }
  return columns;
}

function isBlank(line: string): boolean {
  return line.trim() === "";
}

/** The cells' texts of a table row, as GFM cuts it (escaped pipes are not cell ends). */
export function rowCells(row: string): string[] {
  let text = row.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|") && !text.endsWith("\\|")) text = text.slice(0, -1);
  const cells: string[] = [];
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "|") {
      cells.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  cells.push(text.slice(start).trim());
  return cells;
}

export function cellCount(row: string): number {
  return rowCells(row).length;
}

interface ListState {
  marker: string;
  content: number;
  /** The items open inside the current item: where each one's marker and content start. */
  nested: { marker: number; content: number }[];
}

interface ScanState {
  kind: LongKind | null;
  broken: boolean;
  list: ListState | null;
  fence: string | null;
  blankBefore: boolean;
  tableEnded: boolean;
  header: string;
  loose: boolean;
  lines: number;
  /** The items (a table's rows) read so far. */
  items: number;
}

function markerKind(marker: string): string {
  return /\d/.test(marker) ? marker[marker.length - 1] : marker;
}

/**
 * Reads one line; answers whether a piece may start with it. `state.broken` is set once the
 * block is no longer one list or one table.
 */
function scanLine(state: ScanState, line: string): boolean {
  const first = state.lines === 0;
  state.lines += 1;
  if (state.broken) return false;
  if (state.kind === null) return false;
  if (state.kind === "table") return scanRow(state, line);
  if (state.fence !== null) {
    const closing = fenceLine.exec(line);
    if (closing && closing[1][0] === state.fence[0] && closing[1].length >= state.fence.length) state.fence = null;
    return false;
  }
  if (isBlank(line)) {
    state.blankBefore = !first;
    return false;
  }
  const blankBefore = state.blankBefore;
  state.blankBefore = false;
  const indent = indentOf(line);
  const item = anyItem.exec(line);
  const list = state.list!;
  let starts = false;
  if (first) {
    starts = true;
  } else if (indent < list.content) {
    if (item && item[1].length <= 3) {
      if (markerKind(item[2]) !== list.marker) state.broken = true;
      if (blankBefore) state.loose = true;
      starts = true;
    } else if (blankBefore || breaksIn.test(line)) {
      // The list ended: what follows is another block.
      state.broken = true;
    }
  } else if (nestedLooseness(list, indent, item) && blankBefore) {
    // An item holding two blocks with a blank line between them makes the list loose.
    state.loose = true;
  }
  if (starts) state.items += 1;
  if (starts && item) {
    list.nested = [];
    const spaces = item[3].length;
    const width = item[1].length + item[2].length;
    list.content = width + (spaces === 0 || spaces > 4 ? 1 : spaces);
  }
  const fence = fenceLine.exec(line.slice(Math.min(indent, list.content)));
  if (fence && indent - list.content < 4) state.fence = fence[1];
  return starts && !first;
}

/**
 * Follows the items open inside the current item through a line of its content; answers whether
 * the line is a block of the current item itself (not of an item inside it).
 */
function nestedLooseness(list: ListState, indent: number, item: RegExpExecArray | null): boolean {
  const nested = list.nested;
  if (item) {
    while (nested.length > 0 && nested[nested.length - 1].marker > indent) nested.pop();
    const sibling = nested.length > 0 && nested[nested.length - 1].marker === indent;
    if (sibling) nested.pop();
    const own = nested.length === 0 && !sibling;
    const spaces = item[3].length;
    nested.push({ marker: indent, content: indent + item[2].length + (spaces === 0 || spaces > 4 ? 1 : spaces) });
    return own;
  }
  while (nested.length > 0 && nested[nested.length - 1].content > indent) nested.pop();
  return nested.length === 0 && indent < list.content + 4;
}

function scanRow(state: ScanState, line: string): boolean {
  if (state.lines <= 2) return false;
  if (isBlank(line)) {
    state.tableEnded = true;
    return false;
  }
  if (state.tableEnded || !line.includes("|") || breaksIn.test(line)) {
    state.broken = true;
    return false;
  }
  state.items += 1;
  return true;
}

/** What kind of long block a block's first two lines begin, if any. */
function kindOf(block: string): LongKind | null {
  const firstEnd = block.indexOf("\n");
  const first = firstEnd < 0 ? block : block.slice(0, firstEnd);
  const item = listItem.exec(first);
  if (item && !isBlank(first.slice(item[0].length)) && !breaksIn.test(first)) return "list";
  if (firstEnd < 0 || !first.includes("|")) return null;
  const secondEnd = block.indexOf("\n", firstEnd + 1);
  const second = block.slice(firstEnd + 1, secondEnd < 0 ? block.length : secondEnd);
  return delimiterRow.test(second) && cellCount(first) === cellCount(second) ? "table" : null;
}

/**
 * The pieces of one growing block, reading each complete line once; the last, still growing line
 * is read again on each call without changing what was read before.
 */
interface Cuts {
  starts: number[];
  itemsBefore: number[];
}

export class PieceScanner {
  private state: ScanState | null = null;
  private scanned = 0;
  private readonly cuts: Cuts = { starts: [0], itemsBefore: [0] };
  private pieceStart = 0;

  /**
   * The shape of `block`, which extends the block of the previous call; null when it has none.
   * While the block grows, a last line that would break the shape is not taken as it is yet.
   */
  scan(block: string, growing: boolean): LongShape | null {
    if (!this.state) {
      const kind = kindOf(block);
      const list = kind === "list" ? { marker: markerKind(listItem.exec(block)![2]), content: 0, nested: [] } : null;
      this.state = { kind, broken: kind === null, list, fence: null, blankBefore: false, tableEnded: false, header: "", loose: false, lines: 0, items: 0 };
    }
    const state = this.state;
    let position = this.scanned;
    for (let newline = block.indexOf("\n", position); newline >= 0 && !state.broken; newline = block.indexOf("\n", position)) {
      this.read(state, block.slice(position, newline), position, this.cuts);
      position = newline + 1;
      if (state.kind === "table" && state.lines === 2) state.header = block.slice(0, position);
    }
    this.scanned = position;
    if (state.broken || state.kind === null) return null;
    let cuts: Cuts = this.cuts;
    let loose = state.loose;
    let items = state.items;
    if (position < block.length) {
      const trial = { ...state, list: state.list && { ...state.list, nested: [...state.list.nested] } };
      const trialCuts = { starts: [...cuts.starts], itemsBefore: [...cuts.itemsBefore] };
      this.read(trial, block.slice(position), position, trialCuts, this.pieceStart);
      if (trial.broken && !growing) return null;
      if (!trial.broken) {
        cuts = trialCuts;
        loose = trial.loose;
        items = trial.items;
      }
    }
    return { kind: state.kind, starts: cuts.starts, itemsBefore: cuts.itemsBefore, items, header: state.header, loose };
  }

  private read(state: ScanState, line: string, at: number, cuts: Cuts, pieceStart = this.pieceStart): void {
    const rowsInPiece = state.kind === "table" ? state.items - cuts.itemsBefore[cuts.itemsBefore.length - 1] : 0;
    if (scanLine(state, line) && (at - pieceStart >= pieceTarget || rowsInPiece >= pieceRows)) {
      cuts.starts.push(at);
      // The item this line starts is the piece's first.
      cuts.itemsBefore.push(state.items - 1);
      if (cuts === this.cuts) this.pieceStart = at;
    }
  }
}

/** The texts of the pieces of `block`. */
export function pieceTexts(block: string, shape: LongShape): string[] {
  return shape.starts.map((start, i) => block.slice(start, shape.starts[i + 1] ?? block.length));
}

/** What a piece is built after: a table's pieces after the first are built with its header. */
export function piecePrefix(shape: LongShape, index: number): string {
  return index > 0 && shape.kind === "table" ? shape.header : "";
}
