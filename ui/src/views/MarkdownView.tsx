import { memo, useRef, useState } from "react";
import { Streamdown } from "streamdown";
import { codeHighlighter, codeTheme } from "./codeHighlighter";
import { lazyMermaid } from "./mermaidPlugin";
import { IncrementalBlocks } from "./incrementalBlocks";

const plugins = { code: codeHighlighter, mermaid: lazyMermaid };
const controls = { code: { copy: true, download: false }, table: false, mermaid: false, image: false } as const;
const linkSafety = { enabled: false };
const themes: [string, string] = [codeTheme, codeTheme];

interface MarkdownViewProps {
  text: string;
  className?: string;
  streaming?: boolean;
}

/**
 * GitHub-flavoured Markdown that renders incomplete text while an answer streams. A view that
 * streamed keeps its rendered blocks when the answer ends (no repair, no caret) instead of
 * building the whole answer again in one go.
 */
export const MarkdownView = memo(function MarkdownView({ text, className, streaming = false }: MarkdownViewProps) {
  const blocks = useRef<IncrementalBlocks | null>(null);
  blocks.current ??= new IncrementalBlocks();
  const [streamed] = useState(() => ({ current: false }));
  if (streaming) streamed.current = true;
  const blockwise = streamed.current;
  return (
    <Streamdown
      className={`markdown-view ${className ?? ""}`}
      mode={blockwise ? "streaming" : "static"}
      parseIncompleteMarkdown={false}
      parseMarkdownIntoBlocksFn={blocks.current.parse}
      isAnimating={streaming}
      plugins={plugins}
      controls={controls}
      linkSafety={linkSafety}
      shikiTheme={themes}
      lineNumbers={false}
    >
      {blockwise ? blocks.current.repair(text, streaming) : text}
    </Streamdown>
  );
});
