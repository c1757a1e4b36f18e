import { memo, useLayoutEffect, useRef, useState } from "react";
import { Streamdown, defaultRehypePlugins, type StreamdownProps } from "streamdown";
import { codeHighlighter, codeTheme } from "./codeHighlighter";
import { lazyMermaid } from "./mermaidPlugin";
import { IncrementalBlocks } from "./incrementalBlocks";

const plugins = { code: codeHighlighter, mermaid: lazyMermaid };
const controls = { code: { copy: true, download: false }, table: false, mermaid: false, image: false } as const;
const linkSafety = { enabled: false };
const themes: [string, string] = [codeTheme, codeTheme];

type Attacher = (this: unknown, ...options: unknown[]) => unknown;

// Streamdown keys its processor cache by serialising every plugin's options (the whole
// sanitize schema) for each block it renders; with the options bound into the plugin the key
// is the plugin's identity. Bare plugins stay as they are: Streamdown looks some up by identity.
const rehypePlugins = Object.values(defaultRehypePlugins).map((plugin) => {
  if (!Array.isArray(plugin)) return plugin;
  const [attacher, ...options] = plugin as unknown as [Attacher, ...unknown[]];
  return function (this: unknown) {
    return attacher.apply(this, options);
  };
}) as NonNullable<StreamdownProps["rehypePlugins"]>;

// How long one render may spend building newly arrived blocks; the budget in characters follows
// from how fast the last large renders went.
const renderTargetMs = 10;
const initialBudget = 4000;
const minBudget = 1000;
const maxBudget = 200_000;

export function nextBudget(budget: number, added: number, elapsedMs: number): number {
  if (added < minBudget || elapsedMs <= 0) return budget;
  const fitting = (added / elapsedMs) * renderTargetMs;
  return Math.round(Math.min(maxBudget, Math.max(minBudget, (budget + fitting) / 2)));
}

interface MarkdownViewProps {
  text: string;
  className?: string;
  streaming?: boolean;
}

/**
 * GitHub-flavoured Markdown that renders incomplete text while an answer streams. A view that
 * streamed keeps its rendered blocks when the answer ends (no repair, no caret) instead of
 * building the whole answer again in one go. A burst of text is built over several frames, a
 * budget of new blocks each, so no single render grows with the burst.
 */
export const MarkdownView = memo(function MarkdownView({ text, className, streaming = false }: MarkdownViewProps) {
  const blocks = useRef<IncrementalBlocks | null>(null);
  blocks.current ??= new IncrementalBlocks();
  const [streamed] = useState(() => ({ current: false }));
  const budget = useRef(initialBudget);
  const [, setFrame] = useState(0);
  if (streaming) streamed.current = true;
  const blockwise = streamed.current;
  const started = performance.now();
  const step = blockwise ? blocks.current.next(text, streaming, budget.current) : null;

  useLayoutEffect(() => {
    if (!step) return;
    budget.current = nextBudget(budget.current, step.added, performance.now() - started);
    if (step.complete) return;
    const frame = requestAnimationFrame(() => setFrame((n) => n + 1));
    return () => cancelAnimationFrame(frame);
  });

  return (
    <Streamdown
      className={`markdown-view ${className ?? ""}`}
      mode={blockwise ? "streaming" : "static"}
      parseIncompleteMarkdown={false}
      parseMarkdownIntoBlocksFn={blocks.current.parse}
      isAnimating={streaming}
      plugins={plugins}
      rehypePlugins={rehypePlugins}
      controls={controls}
      linkSafety={linkSafety}
      shikiTheme={themes}
      lineNumbers={false}
    >
      {step ? step.text : text}
    </Streamdown>
  );
});
