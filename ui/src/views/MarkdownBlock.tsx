// The body of a Markdown view: its blocks, each drawn from its HTML syntax tree with streamdown's
// components. The trees come from the Markdown worker through the render queue; until then a
// block shows its text plainly (a growing block, its previous tree; a new block of a streaming
// answer, nothing yet). A short answer opened whole, or any block when no worker can run, is
// built in the render itself. A block too large or too deep for Markdown, or whose building
// failed, is drawn as plain text. A long answer opened whole starts as runs of plain text that
// the queue expands into blocks from where the reader looks; so do the runs of a burst the
// worker fell behind on, once the queue defers them.
import {
  Component,
  createContext,
  memo,
  useCallback,
  useContext,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import { toJsxRuntime, type Components, type Jsx } from "hast-util-to-jsx-runtime";
import type { Root } from "hast";
import { StreamdownContext } from "streamdown";
import { blockKind } from "./blockKind";
import { buildTree } from "./markdownPipeline";
import { buildBlock, markdownWorkerAvailable } from "./markdownBuilder";
import { PlainText, estimatedHeight } from "./PlainText";
import { RenderQueue, type ScrollTarget, type Segment, type Slot } from "./renderQueue";
import { StreamingBlockContext } from "./CodeBlock";

/**
 * How a view's new blocks are built: "all" in the render that brings them (a short answer
 * opened whole), "fit" by the worker, shown once built (an answer streaming; blocks the queue
 * defers as "wait"), "wait" by the worker, their text shown plainly until then (a long answer
 * opened whole).
 */
export type BuildMode = "all" | "fit" | "wait";

export interface MarkdownBody {
  blocks: readonly string[];
  /** Link definitions of the whole text, for the blocks that refer to them. */
  definitions: string;
  build: BuildMode;
  scroll: ScrollTarget | null;
  /** The answer streams into its last block. */
  streaming: boolean;
}

/**
 * The view's body as the view last rendered it. The body subscribes to it rather than reading a
 * context, so that a new piece redraws the body without React visiting every element of every
 * block below a changed context.
 */
export class BodySource {
  private readonly listeners = new Set<() => void>();

  constructor(private body: MarkdownBody) {}

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly get = () => this.body;

  publish(body: MarkdownBody): void {
    if (body === this.body) return;
    this.body = body;
    for (const listener of this.listeners) listener();
  }
}

export const BodySourceContext = createContext<BodySource>(
  new BodySource({ blocks: [], definitions: "", build: "all", scroll: null, streaming: false }),
);

/** The transcript's scroller, for views inside it. */
export const ScrollTargetContext = createContext<ScrollTarget | null>(null);

/** One queue for the page: every view's blocks share the frame budget and the worker. */
export const renderQueue = new RenderQueue(buildBlock, 8, 6);

// Blocks per run of a long answer opened whole.
const segmentLength = 16;

class BuildFailure extends Component<{ text: string; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidUpdate(previous: { text: string }) {
    if (this.state.failed && previous.text !== this.props.text) this.setState({ failed: false });
  }

  render() {
    return this.state.failed ? <PlainText text={this.props.text} /> : this.props.children;
  }
}

const Tree = memo(function Tree({ tree, components }: { tree: Root; components: Components | undefined }) {
  return toJsxRuntime(tree, {
    Fragment,
    jsx: jsx as Jsx,
    jsxs: jsxs as Jsx,
    components,
    ignoreInvalidStyle: true,
    passKeys: true,
    passNode: true,
  });
});

function Waiting({ text, holder }: { text: string; holder: { element: HTMLElement | null } }) {
  return (
    <div
      ref={(element) => {
        holder.element = element;
      }}
      className="markdown-waiting"
      data-markdown-waiting=""
      style={{ containIntrinsicSize: `auto ${estimatedHeight(text)}px` }}
    >
      {text}
    </div>
  );
}

function buildHere(build: BuildMode): boolean {
  return build === "all" || !markdownWorkerAvailable();
}

interface BlockProps {
  /** The block's place in the view. */
  index: number;
  content: string;
  definitions: string;
  build: BuildMode;
  components: Components | undefined;
  /** The block an answer is streaming into. */
  streaming: boolean;
  /** Shows its text plainly until built (its run was deferred whole). */
  deferred: boolean;
  onDefer: (index: number) => void;
}

const MarkdownBlock = memo(function MarkdownBlock(props: BlockProps) {
  const { index, content, definitions, build, components, streaming, deferred, onDefer } = props;
  const [, wake] = useReducer((n: number) => n + 1, 0);
  const slot = useRef<Slot | null>(null);
  slot.current ??= {
    content,
    suffix: "",
    tree: null,
    treeFor: null,
    shown: null,
    asked: null,
    failed: null,
    element: null,
    urgent: false,
    plain: false,
    deferred,
    wake,
    defer: wake,
  };
  const current = slot.current;
  if (deferred) current.deferred = true;
  current.defer = () => {
    wake();
    onDefer(index);
  };
  current.content = content;
  current.suffix = definitions && content.includes("]") ? `\n\n${definitions}` : "";
  // Registered before the frame the queue may run at.
  useLayoutEffect(() => {
    renderQueue.add(current);
    return () => renderQueue.remove(current);
  }, [current]);
  const kind = useMemo(() => blockKind(content), [content]);

  current.plain = kind === "plain";
  if (kind === "plain" || current.failed === content) return <PlainText text={content} />;
  if (current.treeFor !== content) {
    if (buildHere(build)) {
      try {
        current.tree = buildTree(content + current.suffix);
        current.treeFor = content;
      } catch {
        current.failed = content;
        return <PlainText text={content} />;
      }
    } else {
      renderQueue.want(current);
    }
  }
  current.shown = current.treeFor;
  // A streaming answer's new block shows once built: its text plainly for a frame or two
  // would flicker, and drawing it twice would cost the page a second layout.
  const showsOnceBuilt = build === "fit" && !current.deferred;
  current.urgent = streaming || (showsOnceBuilt && !current.tree);
  if (!current.tree && showsOnceBuilt) {
    current.element = null;
    return null;
  }
  if (!current.tree) return <Waiting text={content} holder={current} />;
  current.element = null;
  return (
    <BuildFailure text={content}>
      <StreamingBlock streaming={streaming}>
        <Tree tree={current.tree} components={components} />
      </StreamingBlock>
    </BuildFailure>
  );
});

/**
 * Tells a block's elements whether the answer is streaming into it: its code blocks highlight
 * and follow their end, and the renderer's controls stay disabled, until it has settled. The
 * providers stay when the answer moves on to the next block, so that the block is not built
 * again in the page.
 */
function StreamingBlock({ streaming, children }: { streaming: boolean; children: ReactNode }) {
  const renderer = useContext(StreamdownContext);
  const value = useMemo(() => ({ ...renderer, isAnimating: streaming }), [renderer, streaming]);
  return (
    <StreamdownContext.Provider value={value}>
      <StreamingBlockContext.Provider value={streaming}>{children}</StreamingBlockContext.Provider>
    </StreamdownContext.Provider>
  );
}

function Collapsed({ text, onExpand }: { text: string; onExpand: () => void }) {
  const segment = useRef<Segment | null>(null);
  segment.current ??= { element: null, expand: onExpand };
  const current = segment.current;
  useLayoutEffect(() => {
    renderQueue.addSegment(current);
    return () => renderQueue.removeSegment(current);
  }, [current]);
  return <Waiting text={text} holder={current} />;
}

interface RunProps {
  blocks: readonly string[];
  definitions: string;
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
  if (collapsed) return <Collapsed text={blocks.join("")} onExpand={() => onExpand(start)} />;
  return blocks.map((block, i) => (
    <MarkdownBlock
      key={start + i}
      index={start + i}
      content={block}
      definitions={props.definitions}
      build={props.build}
      components={props.components}
      streaming={i === streamingAt}
      deferred={props.deferred}
      onDefer={props.onDefer}
    />
  ));
});

/** The runs of `blocks`, reusing the arrays of `previous` whose blocks are all the same. */
function runsOf(blocks: readonly string[], previous: readonly (readonly string[])[]): (readonly string[])[] {
  const runs: (readonly string[])[] = [];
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
  const { blocks, definitions, build, scroll, streaming } = useSyncExternalStore(source.subscribe, source.get, source.get);
  renderQueue.scroll = scroll;
  const [, wake] = useReducer((n: number) => n + 1, 0);
  const runs = useRef<(readonly string[])[]>([]);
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
  return runs.current.map((run, i) => {
    const start = i * segmentLength;
    const wholeRunDeferred = deferred.size > 0 && i < last && run.every((_, k) => deferred.has(start + k));
    return (
      <Run
        key={i}
        blocks={run}
        definitions={definitions}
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
});
