// What a Markdown view hands its body: the blocks of its text and how to build them, published
// through a subscription rather than a context.
import { createContext } from "react";
import type { BlockModel, Unit } from "./markdownDocument";
import type { ScrollTarget } from "./scrollTarget";

/**
 * How a view's new blocks are built: "all" in the render that brings them (a short answer
 * opened whole), "fit" by the worker, shown once built (an answer streaming; blocks the queue
 * defers as "wait"), "wait" by the worker, their text shown plainly until then (a long answer
 * opened whole).
 */
export type BuildMode = "all" | "fit" | "wait";

export interface MarkdownBody {
  blocks: readonly BlockModel[];
  /** The footnote section, if the text calls footnotes. */
  footnotes: Unit | null;
  build: BuildMode;
  scroll: ScrollTarget | null;
  /** The answer streams into its last block. */
  streaming: boolean;
}

/**
 * The view's body as the view last rendered it. The body subscribes to it rather than reading a
 * context, so that a new piece redraws the body without React visiting every element of every
 * block below a changed context.
 */
export class BodySource {
  private readonly listeners = new Set<() => void>();

  constructor(private body: MarkdownBody) {}

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly get = () => this.body;

  publish(body: MarkdownBody): void {
    if (body === this.body) return;
    this.body = body;
    for (const listener of this.listeners) listener();
  }
}

export const BodySourceContext = createContext<BodySource>(
  new BodySource({ blocks: [], footnotes: null, build: "all", scroll: null, streaming: false }),
);
