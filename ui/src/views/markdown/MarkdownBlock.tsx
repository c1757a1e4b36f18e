// One block of a Markdown view, drawn from its HTML syntax tree with streamdown's components. The
// tree comes from the Markdown worker through the render queue; until then the block shows its
// text plainly (a growing block, its previous tree; a new block of a streaming answer, nothing
// yet). A block too large or too deep for Markdown, or whose building failed, is drawn as plain
// text; a long list or table is drawn from its pieces (LongBlock).
import { memo, useCallback, useLayoutEffect, useRef } from "react";
import type { Components } from "hast-util-to-jsx-runtime";
import type { Root } from "hast";
import type { BuildMode } from "./bodySource";
import { DrawnTree, Waiting, useTreeInDocument } from "./blockParts";
import { useBlockSlot } from "./blockSlot";
import { LongBlock } from "./LongBlock";
import type { BlockModel, Unit } from "./markdownDocument";
import { PlainText } from "./PlainText";

export interface BlockProps {
  /** The block's place in the view. */
  index: number;
  block: BlockModel;
  build: BuildMode;
  components: Components | undefined;
  /** The block an answer is streaming into. */
  streaming: boolean;
  /** Shows its text plainly until built (its run was deferred whole). */
  deferred: boolean;
  onDefer: (index: number) => void;
}

export const MarkdownBlock = memo(function MarkdownBlock(props: BlockProps) {
  const { index, block, build, components, streaming, deferred, onDefer } = props;
  const defer = useCallback(() => onDefer(index), [onDefer, index]);
  // The tree last drawn while the block was built whole: shown on while a block that grew long
  // builds its pieces.
  const lastTree = useRef<Root | null>(null);
  if (block.long) {
    return (
      <LongBlock
        block={block}
        build={build}
        components={components}
        streaming={streaming}
        deferred={deferred}
        fallback={lastTree.current}
      />
    );
  }
  return (
    <UnitBlock
      unit={block.units[0]}
      build={build}
      components={components}
      streaming={streaming}
      deferred={deferred}
      onDefer={defer}
      drawn={lastTree}
    />
  );
});

interface UnitBlockProps {
  unit: Unit;
  build: BuildMode;
  components: Components | undefined;
  streaming: boolean;
  deferred: boolean;
  onDefer: () => void;
  drawn: { current: Root | null };
}

function UnitBlock({ unit, build, components, streaming, deferred, onDefer, drawn }: UnitBlockProps) {
  const view = useBlockSlot({ unit, build, streaming, deferred, onDefer });
  const tree = useTreeInDocument(view.draw === "tree" ? view.tree : null, unit.footnotes);
  useLayoutEffect(() => {
    drawn.current = tree;
  });
  if (view.draw === "plain") return <PlainText text={unit.text} />;
  if (view.draw === "nothing") return null;
  if (view.draw === "waiting") return <Waiting text={unit.text} holder={view.holder} drawn={{ blocks: [{ text: unit.text, long: null, units: [unit] }] }} />;
  return <DrawnTree text={unit.text} tree={tree!} streaming={streaming} components={components} />;
}

