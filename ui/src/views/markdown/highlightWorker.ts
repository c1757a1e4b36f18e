// Code highlighting off the page's script thread: shiki's core with the JavaScript regex
// engine, the "github-dark" theme and a fixed set of languages, each grammar loaded on first use.
import type { HighlighterCore, LanguageRegistration } from "shiki/core";
import { grammarIds } from "./codeLanguages";

type Grammar = { default: LanguageRegistration[] };

const grammars: Record<(typeof grammarIds)[number], () => Promise<Grammar>> = {
  bash: () => import("shiki/langs/bash.mjs"),
  c: () => import("shiki/langs/c.mjs"),
  cpp: () => import("shiki/langs/cpp.mjs"),
  csharp: () => import("shiki/langs/csharp.mjs"),
  css: () => import("shiki/langs/css.mjs"),
  diff: () => import("shiki/langs/diff.mjs"),
  go: () => import("shiki/langs/go.mjs"),
  html: () => import("shiki/langs/html.mjs"),
  java: () => import("shiki/langs/java.mjs"),
  javascript: () => import("shiki/langs/javascript.mjs"),
  json: () => import("shiki/langs/json.mjs"),
  jsx: () => import("shiki/langs/jsx.mjs"),
  kotlin: () => import("shiki/langs/kotlin.mjs"),
  markdown: () => import("shiki/langs/markdown.mjs"),
  php: () => import("shiki/langs/php.mjs"),
  python: () => import("shiki/langs/python.mjs"),
  ruby: () => import("shiki/langs/ruby.mjs"),
  rust: () => import("shiki/langs/rust.mjs"),
  sql: () => import("shiki/langs/sql.mjs"),
  swift: () => import("shiki/langs/swift.mjs"),
  toml: () => import("shiki/langs/toml.mjs"),
  tsx: () => import("shiki/langs/tsx.mjs"),
  typescript: () => import("shiki/langs/typescript.mjs"),
  xml: () => import("shiki/langs/xml.mjs"),
  yaml: () => import("shiki/langs/yaml.mjs"),
};

// Lines longer than this are left plain, and one line may take this long: a hostile line cannot
// hold the worker.
const maxLineLength = 4000;
const lineTimeLimitMs = 50;

let highlighter: Promise<HighlighterCore> | undefined;
const loading = new Map<string, Promise<void>>();

function core(): Promise<HighlighterCore> {
  highlighter ??= (async () => {
    const [{ createHighlighterCore }, { createJavaScriptRegexEngine }, theme] = await Promise.all([
      import("shiki/core"),
      import("shiki/engine/javascript"),
      import("shiki/themes/github-dark.mjs"),
    ]);
    return createHighlighterCore({
      themes: [theme.default],
      langs: [],
      engine: createJavaScriptRegexEngine({ forgiving: true }),
    });
  })();
  return highlighter;
}

async function load(instance: HighlighterCore, id: keyof typeof grammars): Promise<void> {
  let pending = loading.get(id);
  if (!pending) {
    pending = grammars[id]().then((grammar) => instance.loadLanguage(...grammar.default));
    loading.set(id, pending);
  }
  await pending;
}

export interface HighlightRequest {
  code: string;
  /** A grammar id of `grammarIds`, or "text". */
  language: string;
  theme: string;
}

self.onmessage = async (event: MessageEvent<HighlightRequest & { id: number }>) => {
  const { id, code, language, theme } = event.data;
  try {
    const instance = await core();
    if (language !== "text") await load(instance, language as keyof typeof grammars);
    const result = instance.codeToTokens(code, {
      lang: language,
      theme,
      tokenizeMaxLineLength: maxLineLength,
      tokenizeTimeLimit: lineTimeLimitMs,
    });
    const lines = result.tokens.map((line) => line.map(({ content, color }) => ({ content, color })));
    self.postMessage({ id, result: { lines, fg: result.fg, bg: result.bg } });
  } catch (error) {
    self.postMessage({ id, error: String(error) });
  }
};
