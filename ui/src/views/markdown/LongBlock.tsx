// A long list or table, drawn as one list or table from its pieces: each piece has its own slot in
// the render queue, so that it is built in the worker and shown within a frame's budget, those
// near the reader first, and a piece that did not change is not drawn again. A piece waiting to
// be built shows its text plainly as an item or a row; one too large or too deep for Markdown is
// drawn as plain text there. A block that grew long while an answer streamed shows its last tree
// as a whole block until its pieces are built. Each piece is laid out in a box of its own (a
// table's in a body laid out as a table), which the layout skips off screen.
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type ElementType, type ReactNode } from "react";
import type { Components } from "hast-util-to-jsx-runtime";
import type { Root } from "hast";
import type { BuildMode } from "./bodySource";
import { DrawnTree, Tree, Waiting, useTreeInDocument } from "./blockParts";
import { useBlockSlot } from "./blockSlot";
import type { LongKind } from "./longBlocks";
import { markerRoom } from "./listMarkers";
import { holdsTasks, listShell, numberedFrom, piecePart, tableHead } from "./longBlockTrees";
import type { BlockModel, Unit } from "./markdownDocument";
import { PlainText, estimatedHeight } from "./PlainText";
import { tableColumns, tableSample, withColumnWidths } from "./tableColumns";

interface PieceProps {
  index: number;
  kind: LongKind;
  unit: Unit;
  build: BuildMode;
  components: Components | undefined;
  streaming: boolean;
  deferred: boolean;
  /** A table's columns' widths: a waiting piece's text spans them all. */
  widths: readonly string[];
  /** An ordered list's number for the piece's first item. */
  value: number | undefined;
  onTree: (index: number, tree: Root | null) => void;
}

// A list's piece in a box of its own, which the layout skips while it is off screen: a list of
// thousands of items was laid out and styled whole for each piece shown, 100-400 ms a frame. Until
// the box is first laid out it stands in with the height its waiting text had, so that building
// it off screen moves nothing. It is no part of the list for assistive technology: the items are
// the list's own.
function PieceBox({ text, children }: { text: string; children: ReactNode }) {
  return (
    <div className="markdown-piece-box" role="none" style={{ containIntrinsicSize: `auto ${estimatedHeight(text)}px` }}>
      {children}
    </div>
  );
}

/** A drawn table row's height, for a piece not laid out yet. */
const rowHeight = 37;
/** A waiting table piece's cell around its text. */
const cellPadding = 17;

// A table's piece in a body of its own, laid out as a table in the block's columns: see
// tableColumns. Until it is first laid out it stands in with the height its rows will have.
function PieceBody({ components, height, children }: { components: Components | undefined; height: number; children: ReactNode }) {
  const Body = (components?.tbody ?? "tbody") as ElementType;
  return (
    <Body className="markdown-table-piece" style={{ containIntrinsicSize: `auto ${height}px` }}>
      {children}
    </Body>
  );
}

function rowsOf(text: string): number {
  let rows = 1;
  for (let at = text.indexOf("\n"); at >= 0 && at < text.length - 1; at = text.indexOf("\n", at + 1)) rows++;
  return rows;
}

const Piece = memo(function Piece(props: PieceProps) {
  const { index, kind, unit, build, components, streaming, deferred, widths, value, onTree } = props;
  const view = useBlockSlot({ unit, build, streaming, deferred });
  const tree = useTreeInDocument(view.draw === "tree" ? view.tree : null, unit.footnotes);
  const part = useMemo(() => {
    const own = tree && piecePart(kind, tree);
    if (own && kind === "table") return withColumnWidths(own, widths);
    return own && value !== undefined ? numberedFrom(own, value) : own;
  }, [kind, tree, value, widths]);
  useLayoutEffect(() => onTree(index, tree), [onTree, index, tree]);
  if (view.draw === "nothing") return null;
  const waiting = view.draw === "waiting";
  if (kind === "list") {
    if (waiting) return <Waiting as="li" text={unit.text} holder={view.holder} drawn={{ piece: unit, kind }} />;
    return (
      <PieceBox text={unit.text}>
        {part ? (
          <DrawnTree text={unit.text} tree={part} streaming={streaming} components={components} />
        ) : (
          <li className="markdown-piece">
            <PlainText text={unit.text} />
          </li>
        )}
      </PieceBox>
    );
  }
  if (view.draw === "tree") {
    return (
      <PieceBody components={components} height={rowsOf(unit.text) * rowHeight}>
        <DrawnTree text={unit.text} tree={part!} streaming={streaming} components={components} />
      </PieceBody>
    );
  }
  // A table's piece waits in a cell across its columns.
  return (
    <PieceBody components={components} height={estimatedHeight(unit.text) + cellPadding}>
      <tr>
        <td className="markdown-piece" colSpan={widths.length}>
          {waiting ? <Waiting text={unit.text} holder={view.holder} drawn={{ piece: unit, kind }} /> : <PlainText text={unit.text} />}
        </td>
      </tr>
    </PieceBody>
  );
});

interface LongBlockProps {
  block: BlockModel;
  build: BuildMode;
  components: Components | undefined;
  streaming: boolean;
  deferred: boolean;
  /** The block's tree from when it was built whole, if it was. */
  fallback: Root | null;
}

export function LongBlock({ block, build, components, streaming, deferred, fallback }: LongBlockProps) {
  const kind = block.long!;
  const units = block.units;
  const last = units.length - 1;
  // What the pieces' trees tell about the whole: a table's head, a list of tasks; which are drawn.
  const trees = useRef(new Map<number, Root>());
  const [head, setHead] = useState<Root | null>(null);
  const [tasks, setTasks] = useState(false);
  const [drawn, setDrawn] = useState(0);
  const onTree = useCallback(
    (index: number, tree: Root | null) => {
      if (tree) trees.current.set(index, tree);
      else trees.current.delete(index);
      if (tree && kind === "table") setHead((known) => known ?? tableHead(tree));
      if (tree && kind === "list" && holdsTasks(tree)) setTasks(true);
      setDrawn(trees.current.size);
    },
    [kind],
  );
  const [ready, setReady] = useState(fallback === null);
  const allDrawn = units.every((unit, k) => unit.plain || (streaming && k === last) || trees.current.has(k));
  useLayoutEffect(() => {
    if (!ready && allDrawn) setReady(true);
  }, [ready, allDrawn, drawn]);

  // A table's columns come from its head and first rows, and stay as the rest of it streams in:
  // a piece drawn earlier never moves.
  const sample = kind === "table" ? tableSample(block.text) : "";
  const columns = useMemo(() => tableColumns(sample), [sample]);
  const sizedHead = useMemo(() => head && withColumnWidths(head, columns.widths), [head, columns]);
  const shell = kind === "list" ? listShell(block.text) : null;
  const pieces = units.map((unit, k) => (
    <Piece
      key={k}
      index={k}
      kind={kind}
      unit={unit}
      build={build}
      components={components}
      streaming={streaming && k === last}
      deferred={deferred}
      widths={columns.widths}
      value={shell?.tagName === "ol" ? (shell.start ?? 1) + (block.itemsBefore?.[k] ?? 0) : undefined}
      onTree={onTree}
    />
  ));
  const hidden = ready ? undefined : true;
  const shown = ready || fallback === null ? null : <Tree tree={fallback} components={components} />;
  if (shell) {
    const room = shell.tagName === "ol" ? markerRoom((shell.start ?? 1) + (block.items ?? 0) - 1) : undefined;
    const List = (components?.[shell.tagName] ?? shell.tagName) as ElementType;
    return (
      <>
        {shown}
        <List className={tasks ? "contains-task-list" : undefined} start={shell.start} style={room} hidden={hidden}>
          {pieces}
        </List>
      </>
    );
  }
  const Table = (components?.table ?? "table") as ElementType;
  return (
    <>
      {shown}
      <Table className="markdown-long-table" style={{ "--table-min-width": columns.minWidth }} hidden={hidden}>
        {sizedHead && <Tree tree={sizedHead} components={components} />}
        {pieces}
      </Table>
    </>
  );
}
