// Draws the placeholders a copied selection holds as their blocks will be drawn: each once, in
// the render, out of sight, with the view's own components; their nodes are copied out.
import { BodySource } from "./bodySource";
import { MarkdownDocument, type BlockModel } from "./markdownDocument";
import { MarkdownFrame } from "./MarkdownView";
import { renderQueue } from "./pageQueue";
import { readOutOfSight } from "./outOfSight";
import { placeholderOf } from "./placeholders";

/** A placeholder in a selection: the one on the page, and where in its text the selection lies. */
export interface SelectedPlaceholder {
  original: Element;
  start: number;
  end: number;
}

const kindOf = (original: Element) => {
  const known = placeholderOf(original);
  return known && "kind" in known ? known.kind : null;
};

const blocksOf = (text: string) => new MarkdownDocument().next(text, false).blocks;

// Text a selection may leave out of a block it takes whole: the marks before a block's first
// words, and those after its last.
const leadingMarks = /^[\s#>*+\-\d.)[\]x]*$/;
const trailingMarks = /^[\s*_~`]*$/;

// The blocks a placeholder stands for, from the one the selection starts in to the one it ends
// in: those two whole when the selection leaves out only their marks, else their selected text
// on its own.
function selectedBlocks(blocks: readonly BlockModel[], start: number, end: number): BlockModel[] {
  const chosen: BlockModel[] = [];
  let at = 0;
  for (const block of blocks) {
    const from = at;
    at += block.text.length;
    if (at <= start || from >= end) continue;
    const head = Math.max(0, start - from);
    const tail = Math.min(block.text.length, end - from);
    const whole = leadingMarks.test(block.text.slice(0, head)) && trailingMarks.test(block.text.slice(tail));
    chosen.push(...(whole ? [block] : blocksOf(block.text.slice(head, tail))));
  }
  return chosen;
}

// Blocks to draw for a placeholder (a table's rows on their own under a head of as many cells).
function blocksFor({ original, start, end }: SelectedPlaceholder): readonly BlockModel[] {
  const known = placeholderOf(original);
  const text = original.textContent ?? "";
  if (!known) return blocksOf(text.slice(start, end));
  if ("blocks" in known) return selectedBlocks(known.blocks, start, end);
  const piece: BlockModel = { text: known.piece.text, long: known.kind, units: [known.piece] };
  if (start === 0 && end === text.length) return [piece];
  if (known.kind === "list") return blocksOf(text.slice(start, end));
  const cells = original.closest("td")?.colSpan ?? 1;
  const head = `|${" |".repeat(cells)}\n|${"-|".repeat(cells)}\n`;
  const rows = text.slice(start, end);
  return [{ text: rows, long: "table", units: [{ text: rows, source: head + rows, footnotes: "", plain: false, loose: false }] }];
}

// What a placeholder's drawing puts where it stood: a list's items (anything else in an item of
// its own), a table's rows, or the blocks themselves.
function drawnNodes(view: Element, original: Element): Node[] {
  const kind = kindOf(original);
  if (kind === "table") return [...view.querySelectorAll("tbody > tr")].map((row) => row.cloneNode(true));
  if (kind === null) return [...view.childNodes].map((node) => node.cloneNode(true));
  return [...view.children].flatMap((child) => {
    // A long list's items, out of the boxes its pieces are laid out in.
    if (child.tagName === "UL" || child.tagName === "OL") return [...child.querySelectorAll(":scope > li, :scope > div > li")].map((item) => item.cloneNode(true));
    const item = document.createElement("li");
    item.appendChild(child.cloneNode(true));
    return [item];
  });
}

export function drawPlaceholders(placeholders: readonly SelectedPlaceholder[]): Node[][] {
  const sources = placeholders.map(
    (placeholder) => new BodySource({ blocks: blocksFor(placeholder), footnotes: null, build: "all", scroll: renderQueue.scroll, streaming: false }),
  );
  return readOutOfSight(
    sources.map((source, i) => (
      <div key={i} data-drawn="">
        <MarkdownFrame source={source} />
      </div>
    )),
    (host) => [...host.querySelectorAll(":scope > [data-drawn] .markdown-view")].map((view, i) => drawnNodes(view, placeholders[i].original)),
  );
}
