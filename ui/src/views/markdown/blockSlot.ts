// One unit of a Markdown view (a block, or a piece of a long list or table) as the render queue
// sees it: its slot, registered while it is drawn, and what to draw from it. A unit built in the
// render itself (a short answer opened whole, or any when no worker can run) is built here; the
// slot is brought up to date after the render, before the frame the queue runs at.
import { useLayoutEffect, useMemo, useReducer, useRef } from "react";
import type { Root } from "hast";
import type { BuildMode } from "./bodySource";
import type { Unit } from "./markdownDocument";
import { markdownWorkerAvailable } from "./markdownBuilder";
import { buildTree, type BuildRequest } from "./markdownPipeline";
import { renderQueue } from "./pageQueue";
import type { Slot } from "./renderQueue";

export type SlotView =
  /** Too large or too deep for Markdown, or its building failed. */
  | { draw: "plain" }
  /** A new unit of a streaming answer: it shows once built. */
  | { draw: "nothing" }
  /** Its text, plainly, until it is built. */
  | { draw: "waiting"; holder: Slot }
  | { draw: "tree"; tree: Root };

export interface SlotInput {
  unit: Unit;
  build: BuildMode;
  /** The answer streams into this unit. */
  streaming: boolean;
  /** Shows its text plainly until built (its run was deferred whole). */
  deferred: boolean;
  /** Called once the queue has deferred it. */
  onDefer?: () => void;
}

function requestOf(unit: Unit): { request: BuildRequest; key: string } {
  return {
    request: unit.loose ? { text: unit.source, looseList: true } : { text: unit.source },
    key: unit.loose ? `${unit.source}\u0000loose` : unit.source,
  };
}

function buildNow(request: BuildRequest): { tree: Root } | { failed: true } {
  try {
    return { tree: buildTree(request.text, request.looseList) };
  } catch {
    return { failed: true };
  }
}

export function useBlockSlot({ unit, build, streaming, deferred, onDefer }: SlotInput): SlotView {
  const [, wake] = useReducer((n: number) => n + 1, 0);
  const { request, key } = useMemo(() => requestOf(unit), [unit]);
  const slot = useRef<Slot | null>(null);
  slot.current ??= {
    request,
    key,
    tree: null,
    treeFor: null,
    shown: null,
    asked: null,
    failed: null,
    element: null,
    urgent: false,
    plain: unit.plain,
    deferred,
    wake,
    defer: wake,
  };
  const current = slot.current;
  const here = !unit.plain && (build === "all" || !markdownWorkerAvailable());
  const built = useMemo(() => (here && current.treeFor !== key ? buildNow(request) : null), [here, current, key, request]);

  const failed = current.failed === key || (built !== null && "failed" in built);
  const tree = built && "tree" in built ? built.tree : current.tree;
  const drawnKey = built && "tree" in built ? key : current.treeFor;
  // A streaming answer's new unit shows once built: its text plainly for a frame or two would
  // flicker, and drawing it twice would cost the page a second layout.
  const showsOnceBuilt = build === "fit" && !deferred && !current.deferred;

  useLayoutEffect(() => {
    renderQueue.add(current);
    return () => renderQueue.remove(current);
  }, [current]);
  useLayoutEffect(() => {
    current.request = request;
    current.key = key;
    current.plain = unit.plain;
    if (deferred) current.deferred = true;
    current.defer = () => {
      wake();
      onDefer?.();
    };
    if (built && "tree" in built) {
      current.tree = built.tree;
      current.treeFor = key;
    } else if (built) {
      current.failed = key;
    }
    current.shown = drawnKey;
    current.urgent = streaming || (showsOnceBuilt && !tree);
    if (!unit.plain && !failed && drawnKey !== key) renderQueue.want(current);
  });

  if (unit.plain || failed) return { draw: "plain" };
  if (tree) return { draw: "tree", tree };
  return showsOnceBuilt ? { draw: "nothing" } : { draw: "waiting", holder: current };
}
