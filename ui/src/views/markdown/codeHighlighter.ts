// Highlighting code blocks in the highlighting worker, one result per code and language, kept
// for the blocks drawn again. Code longer than the limit is not highlighted; a page where the
// worker cannot run shows its code plain.
import { resolveLanguage } from "./codeLanguages";
import type { HighlightRequest } from "./highlightWorker";
import { WorkerClient } from "./workerClient";

export const codeTheme = "github-dark";
/** Longer code stays plain. */
export const highlightLimit = 32 * 1024;

export interface HighlightedToken {
  content: string;
  color?: string;
  bgColor?: string;
}

export interface Highlighted {
  lines: HighlightedToken[][];
  fg?: string;
  bg?: string;
}

const cacheLimit = 200;
const cache = new Map<string, Highlighted>();
const pending = new Map<string, Promise<Highlighted | null>>();
const client = new WorkerClient<HighlightRequest, Highlighted>(
  () => new Worker(new URL("./highlightWorker.ts", import.meta.url), { type: "module", name: "highlight" }),
  "highlighting",
);

function keyOf(code: string, language: string): string {
  return `${resolveLanguage(language) ?? "text"}\n${code}`;
}

/** Loads the highlighter in its worker before the first code block needs it. */
export function warmUpHighlighting(): void {
  void highlight("const warm = true;", "ts", false);
}

export function highlightable(code: string): boolean {
  return code.length <= highlightLimit;
}

/** The result for this code, if it is known already. */
export function knownHighlight(code: string, language: string): Highlighted | undefined {
  return cache.get(keyOf(code, language));
}

function remember(key: string, result: Highlighted): void {
  cache.set(key, result);
  if (cache.size > cacheLimit) cache.delete(cache.keys().next().value as string);
}

/** Highlights the code in the worker; null when it cannot be highlighted. */
export function highlight(code: string, language: string, keep = true): Promise<Highlighted | null> {
  const key = keyOf(code, language);
  const known = cache.get(key);
  if (known) return Promise.resolve(known);
  if (!highlightable(code) || !client.available()) return Promise.resolve(null);
  let request = pending.get(key);
  if (!request) {
    request = client
      .call({ code, language: resolveLanguage(language) ?? "text", theme: codeTheme })
      .catch(() => null)
      .then((result) => {
        pending.delete(key);
        if (result && keep) remember(key, result);
        return result;
      });
    pending.set(key, request);
  }
  return request;
}
