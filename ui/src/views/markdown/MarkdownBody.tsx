// The body of a Markdown view: its blocks, in runs redrawn only when one of their blocks changes.
// A long answer opened whole starts as runs of plain text that the render queue expands into
// blocks from where the reader looks; so do the runs of a burst the worker fell behind on, once
// the queue defers them.
import { memo, useCallback, useContext, useLayoutEffect, useMemo, useReducer, useRef, useSyncExternalStore } from "react";
import type { Components } from "hast-util-to-jsx-runtime";
import { BodySourceContext, type BuildMode } from "./bodySource";
import { Tree, Waiting } from "./blockParts";
import { useBlockSlot } from "./blockSlot";
import { MarkdownBlock } from "./MarkdownBlock";
import type { BlockModel, Unit } from "./markdownDocument";
import { footnoteSection } from "./references";
import { renderQueue } from "./pageQueue";
import type { Segment } from "./renderQueue";

// Blocks per run of a long answer opened whole.
const segmentLength = 16;

function Collapsed({ blocks, onExpand }: { blocks: readonly BlockModel[]; onExpand: () => void }) {
  const segment = useRef<Segment | null>(null);
  segment.current ??= { element: null, expand: onExpand };
  const current = segment.current;
  useLayoutEffect(() => {
    renderQueue.addSegment(current);
    return () => renderQueue.removeSegment(current);
  }, [current]);
  return <Waiting text={blocks.map((block) => block.text).join("")} holder={current} drawn={{ blocks }} />;
}

interface RunProps {
  blocks: readonly BlockModel[];
  start: number;
  /** Index of the block being streamed into, if it is in this run, else -1. */
  streamingAt: number;
  build: BuildMode;
  components: Components | undefined;
  collapsed: boolean;
  /** All its blocks were deferred. */
  deferred: boolean;
  onExpand: (start: number) => void;
  onDefer: (index: number) => void;
}

/** A run of blocks, redrawn only when one of them changes. */
const Run = memo(function Run(props: RunProps) {
  const { blocks, start, streamingAt, collapsed, onExpand } = props;
  if (collapsed) return <Collapsed blocks={blocks} onExpand={() => onExpand(start)} />;
  return blocks.map((block, i) => (
    <MarkdownBlock
      key={start + i}
      index={start + i}
      block={block}
      build={props.build}
      components={props.components}
      streaming={i === streamingAt}
      deferred={props.deferred}
      onDefer={props.onDefer}
    />
  ));
});

type Runs = (readonly BlockModel[])[];

/** The runs of `blocks`, reusing the arrays of `previous` whose blocks are all the same. */
function runsOf(blocks: readonly BlockModel[], previous: Runs): Runs {
  const runs: Runs = [];
  for (let start = 0; start < blocks.length; start += segmentLength) {
    const end = Math.min(blocks.length, start + segmentLength);
    const known = previous[runs.length];
    const same = known?.length === end - start && known.every((block, i) => block === blocks[start + i]);
    runs.push(same ? known : blocks.slice(start, end));
  }
  return runs;
}

/** Streamdown's one block: the view's blocks, inside streamdown's contexts. */
export const MarkdownBodyBlock = memo(function MarkdownBodyBlock({ components }: { components?: Components }) {
  const source = useContext(BodySourceContext);
  const { blocks, footnotes, build, scroll, streaming } = useSyncExternalStore(source.subscribe, source.get, source.get);
  // Before the frame the queue runs at.
  useLayoutEffect(() => {
    renderQueue.scroll = scroll;
  }, [scroll]);
  const [, wake] = useReducer((n: number) => n + 1, 0);
  const runs = useRef<Runs>([]);
  runs.current = runsOf(blocks, runs.current);
  // Runs expanded so far, by their first block; a view not opened whole has all expanded.
  const expanded = useRef<Set<number> | null>(null);
  expanded.current ??= new Set([Math.max(0, runs.current.length - 1) * segmentLength]);
  const onExpand = useCallback((start: number) => {
    expanded.current?.add(start);
    wake();
  }, []);
  // Blocks deferred by the queue, by index. A run deferred whole, but for the last, collapses
  // into plain text until the reader nears it, as a run of a long answer opened whole does.
  const deferred = useMemo(() => new Set<number>(), []);
  const onDefer = useCallback(
    (index: number) => {
      deferred.add(index);
      wake();
    },
    [deferred],
  );
  const last = runs.current.length - 1;
  const drawn = runs.current.map((run, i) => {
    const start = i * segmentLength;
    const wholeRunDeferred = deferred.size > 0 && i < last && run.every((_, k) => deferred.has(start + k));
    return (
      <Run
        key={i}
        blocks={run}
        start={start}
        streamingAt={streaming && i === last ? run.length - 1 : -1}
        build={build}
        components={components}
        collapsed={(build === "wait" || wholeRunDeferred) && !expanded.current?.has(start)}
        deferred={wholeRunDeferred}
        onExpand={onExpand}
        onDefer={onDefer}
      />
    );
  });
  // One shape whether there are footnotes or not, so that the blocks stay when some arrive.
  return (
    <>
      {drawn}
      {footnotes && <FootnoteSection unit={footnotes} build={build} components={components} />}
    </>
  );
});

/** The text's one footnote section, after its blocks; it shows once built. */
function FootnoteSection({ unit, build, components }: { unit: Unit; build: BuildMode; components: Components | undefined }) {
  const view = useBlockSlot({ unit, build, streaming: false, deferred: false });
  const tree = useMemo(() => (view.draw === "tree" ? footnoteSection(view.tree) : null), [view]);
  return tree ? <Tree tree={tree} components={components} /> : null;
}
