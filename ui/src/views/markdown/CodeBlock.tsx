// Code blocks of the Markdown view, drawn as streamdown draws them (header, copy control, body),
// but highlighted only once they near the screen, in the highlighting worker, up to a size; the
// highlighted lines replace plain ones of the same height, so nothing moves. The lines of a long
// block come in pieces the layout skips while they are off screen. Inline code and diagrams are
// streamdown's own.
import { createContext, memo, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { CodeBlockCopyButton, defaultComponents } from "streamdown";
import { highlight, highlightable, knownHighlight, type Highlighted, type HighlightedToken } from "./codeHighlighter";

const StreamdownCode = defaultComponents.code as (props: Record<string, unknown>) => ReactNode;
const languagePattern = /language-([^\s]+)/;
// Lines of a piece of a long block, the height of one line, and from how many lines on a block
// is drawn in pieces.
const piece = 100;
const lineHeight = 20;
const piecesFrom = 2 * piece;
// The body's height limit, as streamdown's.
const maxBodyHeight = 400;
// While code streams it is highlighted again at most this often.
const streamingHighlightMs = 300;
const nearScreen = "300px 0px";

function withoutTrailingNewlines(code: string): string {
  let end = code.length;
  while (end > 0 && code[end - 1] === "\n") end--;
  return code.slice(0, end);
}

/** The tokens of a line if the highlighted text still is that line, else null. */
export function tokensFor(line: string, highlighted: HighlightedToken[] | undefined): HighlightedToken[] | null {
  if (!highlighted) return null;
  let text = "";
  for (const token of highlighted) text += token.content;
  return text === line ? highlighted : null;
}

const tokenClass = "text-[var(--sdm-c,inherit)] dark:text-[var(--shiki-dark,var(--sdm-c,inherit))]";
const tokenBackgroundClass = "bg-[var(--sdm-tbg)] dark:bg-[var(--shiki-dark-bg,var(--sdm-tbg))]";

function Line({ line, tokens }: { line: string; tokens: HighlightedToken[] | null }) {
  if (line === "") return <span className="block">{"\n"}</span>;
  const parts = tokens ?? [{ content: line, color: "inherit", bgColor: "transparent" }];
  return (
    <span className="block">
      {parts.map((token, i) => (
        <span
          key={i}
          className={token.bgColor ? `${tokenClass} ${tokenBackgroundClass}` : tokenClass}
          style={(token.bgColor ? { "--sdm-c": token.color, "--sdm-tbg": token.bgColor } : { "--sdm-c": token.color }) as unknown as CSSProperties}
        >
          {token.content}
        </span>
      ))}
    </span>
  );
}

const Lines = memo(function Lines({ lines, first, highlighted }: { lines: string[]; first: number; highlighted: Highlighted | null }) {
  return lines.map((line, i) => <Line key={i} line={line} tokens={tokensFor(line, highlighted?.lines[first + i])} />);
});

const Piece = memo(function Piece(props: { lines: string[]; first: number; highlighted: Highlighted | null }) {
  return (
    <span
      className="block"
      style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${props.lines.length * lineHeight}px` }}
    >
      <Lines {...props} />
    </span>
  );
});

/** The lines in pieces, reusing a previous piece whose lines are all the same. */
function piecesOf(lines: string[], previous: string[][]): string[][] {
  const pieces: string[][] = [];
  for (let first = 0; first < lines.length; first += piece) {
    const known = previous[pieces.length];
    const count = Math.min(piece, lines.length - first);
    const same = known?.length === count && known.every((line, i) => line === lines[first + i]);
    pieces.push(same ? known : lines.slice(first, first + count));
  }
  return pieces;
}

/** Keeps a scrolled body at its end while its code streams, unless the reader scrolled away. */
function useFollowEnd(body: React.RefObject<HTMLDivElement | null>, streaming: boolean, change: unknown) {
  const atEnd = useRef(true);
  useEffect(() => {
    const element = body.current;
    if (!element || !streaming) return;
    const onScroll = () => {
      atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight < 8;
    };
    element.addEventListener("scroll", onScroll, { passive: true });
    return () => element.removeEventListener("scroll", onScroll);
  }, [body, streaming]);
  useLayoutEffect(() => {
    const element = body.current;
    if (element && streaming && atEnd.current) element.scrollTop = element.scrollHeight;
  }, [body, streaming, change]);
}

interface CodeBlockProps {
  code: string;
  language: string;
  className?: string;
  rest: Record<string, unknown>;
}

/** Whether the block drawn is the one an answer is streaming into. */
export const StreamingBlockContext = createContext(false);

function CodeBlock({ code: raw, language, className, rest }: CodeBlockProps) {
  const isAnimating = useContext(StreamingBlockContext);
  const code = useMemo(() => withoutTrailingNewlines(raw), [raw]);
  const lines = useMemo(() => code.split("\n"), [code]);
  const [highlighted, setHighlighted] = useState<Highlighted | null>(() => knownHighlight(code, language) ?? null);
  const [near, setNear] = useState(false);
  const container = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const maxHeight = `${maxBodyHeight}px`;

  useEffect(() => {
    const element = container.current;
    if (!element || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => setNear(entries.some((entry) => entry.isIntersecting)), {
      rootMargin: nearScreen,
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (!near || !highlightable(code)) return;
    const known = knownHighlight(code, language);
    if (known) {
      setHighlighted(known);
      return;
    }
    let current = true;
    const timer = setTimeout(
      () => void highlight(code, language, !isAnimating).then((result) => current && result && setHighlighted(result)),
      isAnimating ? streamingHighlightMs : 0,
    );
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [near, code, language, isAnimating]);

  useFollowEnd(body, isAnimating, lines.length);

  const shown = highlighted && highlightable(code) ? highlighted : null;
  const rootStyle = { "--sdm-bg": shown?.bg ?? "transparent", "--sdm-fg": shown?.fg ?? "inherit" } as CSSProperties;
  const visibleLines = Math.min(lines.length * lineHeight, maxBodyHeight);
  const pieces = useRef<string[][]>([]);
  let content: ReactNode;
  if (lines.length < piecesFrom) {
    content = <Lines lines={lines} first={0} highlighted={shown} />;
  } else {
    pieces.current = piecesOf(lines, pieces.current);
    content = pieces.current.map((part, i) => <Piece key={i} lines={part} first={i * piece} highlighted={shown} />);
  }

  return (
    <div
      ref={container}
      className="relative my-4 flex w-full flex-col gap-2 rounded-xl border border-border bg-sidebar p-2"
      data-language={language}
      data-streamdown="code-block"
      dir="ltr"
      style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${visibleLines + 90}px` }}
    >
      <div className="flex h-8 items-center text-muted-foreground text-xs" data-language={language} data-streamdown="code-block-header">
        <span className="ml-1 font-mono lowercase">{language}</span>
      </div>
      <div className="pointer-events-none absolute top-2 right-2 z-10 flex items-center">
        <div
          className="pointer-events-auto flex shrink-0 items-center gap-2 rounded-md border border-sidebar bg-sidebar/80 px-1.5 py-1 supports-[backdrop-filter]:bg-sidebar/70 supports-[backdrop-filter]:backdrop-blur"
          data-streamdown="code-block-actions"
        >
          <CodeBlockCopyButton code={code} />
        </div>
      </div>
      <div
        ref={body}
        {...rest}
        className={[className, "overflow-y-auto overflow-x-auto rounded-md border border-border bg-background p-4 text-sm"]
          .filter(Boolean)
          .join(" ")}
        data-language={language}
        data-streamdown="code-block-body"
        style={{ maxHeight }}
      >
        <pre
          className={[className, "bg-[var(--sdm-bg,inherit)]", "dark:bg-[var(--shiki-dark-bg,var(--sdm-bg,inherit))]"].filter(Boolean).join(" ")}
          style={rootStyle}
        >
          <code>{content}</code>
        </pre>
      </div>
    </div>
  );
}

function textOf(children: unknown): string {
  if (typeof children === "string") return children;
  if (Array.isArray(children)) return children.map(textOf).join("");
  return "";
}

/** The `code` element of the Markdown view: blocks of code here, the rest as streamdown has it. */
export function MarkdownCode(props: Record<string, unknown>) {
  const { node: _node, className, children, "data-block": block, ...rest } = props;
  const language = (typeof className === "string" ? languagePattern.exec(className)?.[1] : undefined) ?? "";
  if (block === undefined || language === "mermaid") return <StreamdownCode {...props} />;
  return (
    <CodeBlock code={textOf(children)} language={language} className={className as string | undefined} rest={rest} />
  );
}
