// A Markdown text as the view draws it: its blocks, a long list or table cut into pieces, and
// for each block or piece (a unit, which the view builds on its own) the text it is built from,
// with the definitions it refers to appended and its footnote calls' numbers in the whole text;
// then the footnote section. Each new piece of a streaming text is read once: blocks and pieces
// already read keep what was found in them, and what did not change keeps its identity, so that
// the view redraws only what changed. While the text streams, the unit it streams into is
// repaired (incomplete Markdown closed) if it is small enough to be drawn as Markdown at all.
import remend from "remend";
import { blockKind, markdownBlockLimit } from "./blockKind";
import { IncrementalBlocks, grownFrom } from "./incrementalBlocks";
import { PieceScanner, longBlockFrom, piecePrefix, pieceTexts, type LongKind } from "./longBlocks";
import {
  definitionsFor,
  documentReferences,
  footnoteNumbering,
  textReferences,
  type TextReferences,
} from "./references";

/** What one slot of the view builds and draws. */
export interface Unit {
  /** Its text as written, shown while it is not built. */
  text: string;
  /** What is built: the text, a long table's header before it, the definitions it needs after. */
  source: string;
  /** Its footnote calls' numbers in the whole text (see footnoteNumbering). */
  footnotes: string;
  /** Drawn as plain text: too large or too deep for Markdown. */
  plain: boolean;
  /** Built as part of a loose list. */
  loose: boolean;
}

export interface BlockModel {
  text: string;
  /** A long list or table drawn from its pieces, or null for a block built whole. */
  long: LongKind | null;
  /** The block whole, or the pieces of a long one. */
  units: readonly Unit[];
  /** A long block's items (a table's rows) before each of its pieces. */
  itemsBefore?: readonly number[];
  /** A long block's items (a table's rows). */
  items?: number;
}

export interface DocumentModel {
  blocks: readonly BlockModel[];
  /** The unit the footnote section is built from, if footnotes are called. */
  footnotes: Unit | null;
}

const fenceStart = /^ {0,3}(?:`{3,}|~{3,})/;

interface UnitRead {
  text: string;
  /** What it is built after (a long table's header). */
  prefix: string;
  references: TextReferences;
  plain: boolean;
}

interface BlockRead {
  text: string;
  scanner: PieceScanner | null;
  long: LongKind | null;
  loose: boolean;
  itemsBefore: readonly number[];
  items: number;
  units: UnitRead[];
}

const noTextReferences = textReferences("");

function readUnit(text: string, prefix: string, known: UnitRead | undefined): UnitRead {
  if (known?.text === text && known.prefix === prefix) return known;
  // Text drawn plainly defines and refers to nothing: it is not read for it.
  const plain = blockKind(text) === "plain";
  return { text, prefix, references: plain ? noTextReferences : textReferences(text), plain };
}

export class MarkdownDocument {
  private readonly splitter = new IncrementalBlocks();
  private reads: BlockRead[] = [];
  private model: DocumentModel = { blocks: [], footnotes: null };

  next(text: string, streaming: boolean): DocumentModel {
    const blocks = this.splitter.next(text);
    const reads = blocks.map((block, i) => this.read(block, this.reads[i], streaming && i === blocks.length - 1));
    this.reads = reads;
    const units = reads.flatMap((read) => read.units);
    const all = units.map((unit) => unit.references);
    const references = documentReferences(all);
    let index = 0;
    const unitOf = (read: UnitRead, loose: boolean, previous: Unit | undefined): Unit => {
      const definitions = definitionsFor(read.references, references);
      const source = read.prefix === "" && definitions === "" ? read.text : read.prefix + read.text + definitions;
      const footnotes = footnoteNumbering(all, index++, references);
      const same =
        previous?.text === read.text &&
        previous.source === source &&
        previous.footnotes === footnotes &&
        previous.plain === read.plain &&
        previous.loose === loose;
      return same ? previous : { text: read.text, source, footnotes, plain: read.plain, loose };
    };
    const models = reads.map((read, i) => {
      const previous = this.model.blocks[i];
      const made = read.units.map((unit, k) => unitOf(unit, read.loose, previous?.units[k]));
      const same =
        previous?.text === read.text &&
        previous.long === read.long &&
        previous.units.length === made.length &&
        made.every((unit, k) => unit === previous.units[k]);
      return same ? previous : { text: read.text, long: read.long, units: made, itemsBefore: read.itemsBefore, items: read.items };
    });
    const section = references.section;
    const footnotes: Unit | null =
      section === "" ? null : { text: "", source: section, footnotes: "", plain: false, loose: false };
    const sameBlocks = models.length === this.model.blocks.length && models.every((block, i) => block === this.model.blocks[i]);
    const sameFootnotes = this.model.footnotes?.source === footnotes?.source;
    if (!sameBlocks || !sameFootnotes) {
      this.model = { blocks: sameBlocks ? this.model.blocks : models, footnotes: sameFootnotes ? this.model.footnotes : footnotes };
    }
    return this.model;
  }

  /** What a block holds; `growing`: the block a streaming text grows into. */
  private read(block: string, known: BlockRead | undefined, growing: boolean): BlockRead {
    if (known?.text === block) return known;
    const mayBeLong = block.length > longBlockFrom && !fenceStart.test(block);
    // A block that grew is read on from where its scanner stopped.
    const scanner = mayBeLong ? (known?.scanner && grownFrom(block, known.text) ? known.scanner : new PieceScanner()) : null;
    const shape = scanner?.scan(block, growing) ?? null;
    const long = shape && shape.starts.length > 1 ? shape : null;
    const texts = long ? pieceTexts(block, long) : [block];
    const last = texts.length - 1;
    if (growing && texts[last].length <= markdownBlockLimit) texts[last] = remend(texts[last]);
    const units = texts.map((text, i) => readUnit(text, long ? piecePrefix(long, i) : "", known?.units[i]));
    return { text: block, scanner, long: long?.kind ?? null, loose: long?.loose ?? false, itemsBefore: long?.itemsBefore ?? [0], items: long?.items ?? 0, units };
  }
}
