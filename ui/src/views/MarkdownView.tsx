import { memo } from "react";
import { Streamdown } from "streamdown";
import { codeHighlighter, codeTheme } from "./codeHighlighter";
import { lazyMermaid } from "./mermaidPlugin";

const plugins = { code: codeHighlighter, mermaid: lazyMermaid };
const controls = { code: { copy: true, download: false }, table: false, mermaid: false, image: false } as const;
const linkSafety = { enabled: false };
const themes: [string, string] = [codeTheme, codeTheme];

interface MarkdownViewProps {
  text: string;
  className?: string;
  streaming?: boolean;
}

/** GitHub-flavoured Markdown that renders incomplete text while an answer streams. */
export const MarkdownView = memo(function MarkdownView({ text, className, streaming = false }: MarkdownViewProps) {
  return (
    <Streamdown
      className={`markdown-view ${className ?? ""}`}
      mode={streaming ? "streaming" : "static"}
      isAnimating={streaming}
      plugins={plugins}
      controls={controls}
      linkSafety={linkSafety}
      shikiTheme={themes}
      lineNumbers={false}
    >
      {text}
    </Streamdown>
  );
});
