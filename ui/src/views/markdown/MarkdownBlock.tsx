// One block of a Markdown view, drawn from its HTML syntax tree with streamdown's components. The
// tree comes from the Markdown worker through the render queue; until then the block shows its
// text plainly (a growing block, its previous tree; a new block of a streaming answer, nothing
// yet). A short answer opened whole, or any block when no worker can run, is built in the render
// itself. A block too large or too deep for Markdown, or whose building failed, is drawn as plain
// text.
import { Component, memo, useContext, useLayoutEffect, useMemo, useReducer, useRef, type ReactNode } from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import { toJsxRuntime, type Components, type Jsx } from "hast-util-to-jsx-runtime";
import type { Root } from "hast";
import { StreamdownContext } from "streamdown";
import { blockKind } from "./blockKind";
import type { BuildMode } from "./bodySource";
import { buildTree } from "./markdownPipeline";
import { markdownWorkerAvailable } from "./markdownBuilder";
import { renderQueue } from "./pageQueue";
import { PlainText, estimatedHeight } from "./PlainText";
import type { Slot } from "./renderQueue";
import { StreamingBlockContext } from "./CodeBlock";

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

export function Waiting({ text, holder }: { text: string; holder: { element: HTMLElement | null } }) {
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

export interface BlockProps {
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

export const MarkdownBlock = memo(function MarkdownBlock(props: BlockProps) {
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

