import { memo, useContext, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Streamdown, type StreamdownProps } from "streamdown";
import { codeTheme } from "./codeHighlighter";
import { MarkdownCode } from "./CodeBlock";
import { lazyMermaid } from "./mermaidPlugin";
import { MarkdownDocument } from "./markdownDocument";
import { BodySource, BodySourceContext } from "./bodySource";
import { MarkdownBodyBlock } from "./MarkdownBody";
import { ScrollTargetContext } from "./scrollTarget";
import { rehypePlugins } from "./markdownPipeline";
import "./markdown.css";

const plugins = { mermaid: lazyMermaid };
const components = { code: MarkdownCode } as StreamdownProps["components"];
const controls = { code: { copy: true, download: false }, table: false, mermaid: false, image: false } as const;
const linkSafety = { enabled: false };
const themes: [string, string] = [codeTheme, codeTheme];

// Streamdown draws one block, the body, which draws the view's blocks itself; its own text is a
// constant, so that streamdown does no work of its own per piece.
const bodyText = " ";
const oneBlock = (markdown: string) => [markdown];

// A text opened whole up to this length is built in one render; a longer one is built block by
// block, those on screen first.
const wholeTextLimit = 3000;

interface MarkdownViewProps {
  text: string;
  className?: string;
  streaming?: boolean;
}

/**
 * GitHub-flavoured Markdown that renders incomplete text while an answer streams. The text is
 * rendered block by block: a block already built is not built again, and blocks that do not fit
 * the time of one render show their text plainly until the render queue builds them.
 */
export const MarkdownView = memo(function MarkdownView({ text, className, streaming = false }: MarkdownViewProps) {
  const document = useRef<MarkdownDocument | null>(null);
  document.current ??= new MarkdownDocument();
  const [streamed] = useState(() => ({ current: false }));
  if (streaming) streamed.current = true;
  const [opened] = useState(() => ({ whole: text.length <= wholeTextLimit }));
  const { blocks, footnotes } = document.current.next(text, streaming);
  const scroll = useContext(ScrollTargetContext);
  const build = streamed.current ? "fit" : opened.whole ? "all" : "wait";
  const body = useMemo(
    () => ({ blocks, footnotes, build, scroll, streaming }) as const,
    [blocks, footnotes, build, scroll, streaming],
  );
  const [source] = useState(() => new BodySource(body));
  useLayoutEffect(() => source.publish(body), [source, body]);
  return <MarkdownFrame source={source} className={className} />;
});

/** Streamdown's frame around a view's body: its contexts, components and plugins. */
export function MarkdownFrame({ source, className }: { source: BodySource; className?: string }) {
  return (
    <BodySourceContext.Provider value={source}>
      <Streamdown
        className={`markdown-view ${className ?? ""}`}
        mode="streaming"
        parseIncompleteMarkdown={false}
        parseMarkdownIntoBlocksFn={oneBlock}
        BlockComponent={MarkdownBodyBlock as StreamdownProps["BlockComponent"]}
        // The renderer animates the block being streamed into only (see StreamingBlock), so
        // that the end of an answer redraws no other block's controls.
        isAnimating={false}
        plugins={plugins}
        components={components}
        rehypePlugins={rehypePlugins as StreamdownProps["rehypePlugins"]}
        controls={controls}
        linkSafety={linkSafety}
        shikiTheme={themes}
        lineNumbers={false}
      >
        {bodyText}
      </Streamdown>
    </BodySourceContext.Provider>
  );
}
