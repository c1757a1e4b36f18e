// Code-block highlighting for the Markdown view: shiki's core with the JavaScript regex engine,
// the "github-dark" theme and a fixed set of languages, each grammar fetched on first use.
import type { HighlighterCore, LanguageRegistration, TokensResult } from "shiki/core";

type Grammar = { default: LanguageRegistration[] };

const grammars: Record<string, () => Promise<Grammar>> = {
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

const aliases: Record<string, string> = {
  sh: "bash", shell: "bash", zsh: "bash", console: "bash",
  "c++": "cpp", cc: "cpp", hpp: "cpp", h: "c",
  cs: "csharp", "c#": "csharp",
  js: "javascript", mjs: "javascript", cjs: "javascript",
  ts: "typescript", mts: "typescript",
  py: "python", rb: "ruby", rs: "rust", kt: "kotlin",
  md: "markdown", yml: "yaml", htm: "html", svg: "xml", jsonc: "json",
};

export const codeTheme = "github-dark";

export function resolveLanguage(language: string): string | undefined {
  const name = language.trim().toLowerCase();
  const id = aliases[name] ?? name;
  return Object.hasOwn(grammars, id) ? id : undefined;
}

let highlighter: Promise<HighlighterCore> | undefined;
const loading = new Map<string, Promise<void>>();
const cache = new Map<string, TokensResult>();
const cacheLimit = 200;

function getHighlighter(): Promise<HighlighterCore> {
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

async function loadLanguage(core: HighlighterCore, id: string): Promise<void> {
  let pending = loading.get(id);
  if (!pending) {
    pending = grammars[id]().then((grammar) => core.loadLanguage(...grammar.default));
    loading.set(id, pending);
  }
  await pending;
}

interface HighlightRequest {
  code: string;
  language: string;
  isIncomplete?: boolean;
}

function remember(key: string, result: TokensResult) {
  cache.set(key, result);
  if (cache.size > cacheLimit) cache.delete(cache.keys().next().value as string);
}

/** The plugin object streamdown's code blocks call. */
export const codeHighlighter = {
  name: "shiki" as const,
  type: "code-highlighter" as const,
  getSupportedLanguages: () => Object.keys(grammars),
  getThemes: (): [string, string] => [codeTheme, codeTheme],
  supportsLanguage: (language: string) => resolveLanguage(language) !== undefined,
  highlight(request: HighlightRequest, callback?: (result: TokensResult) => void): TokensResult | null {
    const id = resolveLanguage(request.language) ?? "text";
    const key = `${id}\n${request.code}`;
    const known = cache.get(key);
    if (known) return known;
    void getHighlighter()
      .then(async (core) => {
        if (id !== "text") await loadLanguage(core, id);
        const result = core.codeToTokens(request.code, { lang: id, theme: codeTheme });
        if (!request.isIncomplete) remember(key, result);
        callback?.(result);
      })
      .catch(() => {});
    return null;
  },
};
