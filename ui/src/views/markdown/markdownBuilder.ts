// Building Markdown blocks in the Markdown worker, answered in the order they were asked. A page
// where the worker cannot run builds its blocks itself.
import type { Root } from "hast";
import type { BuildRequest } from "./markdownPipeline";
import { WorkerClient } from "./workerClient";

const client = new WorkerClient<BuildRequest, Root>(
  () => new Worker(new URL("./markdownWorker.ts", import.meta.url), { type: "module", name: "markdown" }),
  "Markdown",
);

export function markdownWorkerAvailable(): boolean {
  return client.available();
}

/** The HTML syntax tree of one Markdown block, built in the worker. */
export function buildBlock(request: BuildRequest): Promise<Root> {
  return client.call(request);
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

let warmed = false;

export function warmUpMarkdown(): void {
  if (warmed || !client.available()) return;
  warmed = true;
  for (let i = 0; i < 3; i++) buildBlock({ text: sample }).catch(() => {});
}
