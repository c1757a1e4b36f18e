// A long list or table, drawn as one list or table from its pieces: each piece has its own slot in
// the render queue, so that it is built in the worker and shown within a frame's budget, those
// near the reader first, and a piece that did not change is not drawn again. A piece waiting to
// be built shows its text plainly as an item or a row; one too large or too deep for Markdown is
// drawn as plain text there. A block that grew long while an answer streamed shows its last tree
// as a whole block until its pieces are built.
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type ElementType } from "react";
import type { Components } from "hast-util-to-jsx-runtime";
import type { Root } from "hast";
import type { BuildMode } from "./bodySource";
import { DrawnTree, Tree, Waiting, useTreeInDocument } from "./blockParts";
import { useBlockSlot } from "./blockSlot";
import { cellCount, type LongKind } from "./longBlocks";
import { holdsTasks, listShell, piecePart, tableHead } from "./longBlockTrees";
import type { BlockModel, Unit } from "./markdownDocument";
import { PlainText } from "./PlainText";

interface PieceProps {
  index: number;
  kind: LongKind;
  unit: Unit;
  build: BuildMode;
  components: Components | undefined;
  streaming: boolean;
  deferred: boolean;
  /** Cells a table's row spans: a waiting piece's text spans them all. */
  columns: number;
  onTree: (index: number, tree: Root | null) => void;
}

const Piece = memo(function Piece(props: PieceProps) {
  const { index, kind, unit, build, components, streaming, deferred, columns, onTree } = props;
  const view = useBlockSlot({ unit, build, streaming, deferred });
  const tree = useTreeInDocument(view.draw === "tree" ? view.tree : null, unit.footnotes);
  const part = useMemo(() => tree && piecePart(kind, tree), [kind, tree]);
  useLayoutEffect(() => onTree(index, tree), [onTree, index, tree]);
  if (view.draw === "nothing") return null;
  if (view.draw === "tree") return <DrawnTree text={unit.text} tree={part!} streaming={streaming} components={components} />;
  const waiting = view.draw === "waiting";
  if (kind === "list") {
    if (waiting) return <Waiting as="li" text={unit.text} holder={view.holder} drawn={{ piece: unit, kind }} />;
    return (
      <li className="markdown-piece">
        <PlainText text={unit.text} />
      </li>
    );
  }
  return (
    <tr>
      {waiting ? (
        <Waiting as="td" colSpan={columns} text={unit.text} holder={view.holder} drawn={{ piece: unit, kind }} />
      ) : (
        <td className="markdown-piece" colSpan={columns}>
          <PlainText text={unit.text} />
        </td>
      )}
    </tr>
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

  const columns = useMemo(() => (kind === "table" ? cellCount(block.text.slice(0, block.text.indexOf("\n"))) : 1), [kind, block.text]);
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
      columns={columns}
      onTree={onTree}
    />
  ));
  const hidden = ready ? undefined : true;
  const shown = ready || fallback === null ? null : <Tree tree={fallback} components={components} />;
  if (kind === "list") {
    const shell = listShell(block.text);
    const List = (components?.[shell.tagName] ?? shell.tagName) as ElementType;
    return (
      <>
        {shown}
        <List className={tasks ? "contains-task-list" : undefined} start={shell.start} hidden={hidden}>
          {pieces}
        </List>
      </>
    );
  }
  const Table = (components?.table ?? "table") as ElementType;
  const Body = (components?.tbody ?? "tbody") as ElementType;
  return (
    <>
      {shown}
      <Table hidden={hidden}>
        {head && <Tree tree={head} components={components} />}
        <Body>{pieces}</Body>
      </Table>
    </>
  );
}
