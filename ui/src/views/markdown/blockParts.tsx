// What the units of a Markdown view are drawn with: a tree through streamdown's components, the
// text plainly while it waits to be built, the streaming state of the unit an answer grows in,
// and plain text where building failed in the render.
import { Component, memo, useContext, useMemo, type ReactNode } from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import { toJsxRuntime, type Components, type Jsx } from "hast-util-to-jsx-runtime";
import type { Root } from "hast";
import { StreamdownContext } from "streamdown";
import { StreamingBlockContext } from "./CodeBlock";
import { registerPlaceholder, type Placeholder } from "./placeholders";
import { PlainText, estimatedHeight } from "./PlainText";
import { inDocument } from "./references";

export class BuildFailure extends Component<{ text: string; children: ReactNode }, { failed: boolean }> {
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

export const Tree = memo(function Tree({ tree, components }: { tree: Root; components: Components | undefined }) {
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

interface WaitingProps {
  text: string;
  holder: { element: HTMLElement | null };
  /** What its text is drawn as once built. */
  drawn: Placeholder;
  /** The element it is drawn as: a list's piece waits as an item of it. */
  as?: "div" | "li";
}

export function Waiting({ text, holder, drawn, as: Element = "div" }: WaitingProps) {
  return (
    <Element
      ref={(element: HTMLElement | null) => {
        holder.element = element;
        if (element) registerPlaceholder(element, drawn);
      }}
      className="markdown-waiting"
      data-markdown-waiting=""
      style={{ containIntrinsicSize: `auto ${estimatedHeight(text)}px` }}
    >
      {text}
    </Element>
  );
}

/** A unit's tree as it draws in the whole text (see inDocument). */
export function useTreeInDocument(tree: Root | null, footnotes: string): Root | null {
  return useMemo(() => tree && inDocument(tree, footnotes), [tree, footnotes]);
}

/**
 * Tells a block's elements whether the answer is streaming into it: its code blocks highlight
 * and follow their end, and the renderer's controls stay disabled, until it has settled. The
 * providers stay when the answer moves on to the next block, so that the block is not built
 * again in the page.
 */
export function StreamingBlock({ streaming, children }: { streaming: boolean; children: ReactNode }) {
  const renderer = useContext(StreamdownContext);
  const value = useMemo(() => ({ ...renderer, isAnimating: streaming }), [renderer, streaming]);
  return (
    <StreamdownContext.Provider value={value}>
      <StreamingBlockContext.Provider value={streaming}>{children}</StreamingBlockContext.Provider>
    </StreamdownContext.Provider>
  );
}


/** A unit's tree, drawn as the unit an answer streams into if it is; its text plainly if drawing fails. */
export function DrawnTree(props: { text: string; tree: Root; streaming: boolean; components: Components | undefined }) {
  return (
    <BuildFailure text={props.text}>
      <StreamingBlock streaming={props.streaming}>
        <Tree tree={props.tree} components={props.components} />
      </StreamingBlock>
    </BuildFailure>
  );
}
