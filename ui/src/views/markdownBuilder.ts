// Building Markdown blocks in the Markdown worker, answered in the order they were asked. A page
// where the worker cannot run builds its blocks itself.
import type { Root } from "hast";

type Waiter = { resolve: (tree: Root) => void; reject: (error: unknown) => void };

let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, Waiter>();

function failAll(error: unknown): void {
  for (const waiter of waiting.values()) waiter.reject(error);
  waiting.clear();
}

function start(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = new Worker(new URL("./markdownWorker.ts", import.meta.url), { type: "module", name: "markdown" });
  } catch {
    worker = null;
    return worker;
  }
  worker.onmessage = (event: MessageEvent<{ id: number; tree?: Root; error?: string }>) => {
    const { id, tree, error } = event.data;
    const waiter = waiting.get(id);
    waiting.delete(id);
    if (!waiter) return;
    if (tree) waiter.resolve(tree);
    else waiter.reject(error);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    worker?.terminate();
    worker = null;
    failAll("the Markdown worker stopped");
  };
  return worker;
}

export function markdownWorkerAvailable(): boolean {
  return start() !== null;
}

/** The HTML syntax tree of one Markdown block, built in the worker. */
export function buildBlock(text: string): Promise<Root> {
  const running = start();
  if (!running) return Promise.reject("no Markdown worker");
  const id = nextId++;
  return new Promise<Root>((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    running.postMessage({ id, text });
  });
}

// A little of everything the pipeline handles, built once when an answer is about to be shown,
// so that the worker is loaded and its code warm by then.
const sample = [
  "# Heading",
  "Text with **strong**, *emphasis*, `code`, ~~struck~~ and a [link](https://example.com).",
  "- item\n- [x] task\n  1. nested",
  "| a | b |\n|---|--:|\n| 1 | 2 |",
  "> quoted\n\n---\n\n<kbd>key</kbd>",
].join("\n\n");

export function warmUpMarkdown(): void {
  if (warmed || !start()) return;
  warmed = true;
  for (let i = 0; i < 3; i++) buildBlock(sample).catch(() => {});
}

let warmed = false;
