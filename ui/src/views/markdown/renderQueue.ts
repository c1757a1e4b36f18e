// Building Markdown blocks off the page's script thread, those the reader sees first. A block
// waiting for its tree shows its text plainly (or its previous tree while it grows). At each
// animation frame the queue shows the trees that arrived, within a time budget, keeping the
// visible text in place when a block above it changes height, and asks the worker for the next
// blocks: those on screen first (from the bottom while the transcript follows its newest text),
// then the nearest. Blocks far from the visible part keep their plain text until the reader
// scrolls near them: a block built there changes its height, which moves and repaints all the
// text after it, the visible text among it. A burst of blocks the worker falls behind on (a
// service sending much at once) is deferred: its blocks show their text plainly and are built
// like a long answer opened whole, rather than drawn one by one for seconds.
import type { Root } from "hast";
import { flushSync } from "react-dom";
import type { BuildRequest } from "./markdownPipeline";
import type { ScrollTarget } from "./scrollTarget";

export interface Slot {
  /** What the block is built from, and a key that tells one request from another. */
  request: BuildRequest;
  key: string;
  /** The latest tree and the key of the request it was built from. */
  tree: Root | null;
  treeFor: string | null;
  /** The key whose tree the block shows. */
  shown: string | null;
  /** The key being built, if any. */
  asked: string | null;
  /** The key whose building failed: the block draws its text plainly. */
  failed: string | null;
  /** The placeholder while the block has no tree. */
  element: HTMLElement | null;
  /** The block an answer streams into, or a new one of it: built before any other. */
  urgent: boolean;
  /** Drawn as plain text (too large or too deep for Markdown): never built. */
  plain: boolean;
  /**
   * Part of a burst the builder fell behind on: shows its text plainly until built, and is built
   * from where the reader looks.
   */
  deferred: boolean;
  wake(): void;
  /** Redraws the block once it is deferred. */
  defer(): void;
}

/** A run of blocks drawn as one piece of plain text until the queue expands it into blocks. */
export interface Segment {
  element: HTMLElement | null;
  expand(): void;
}

export interface Box {
  top: number;
  bottom: number;
}

/**
 * The order to handle blocks in: urgent ones first, then those inside the viewport (bottom first
 * when following), then by distance from it.
 */
export function distance(box: Box, viewport: Box): number {
  if (box.bottom <= viewport.top) return viewport.top - box.bottom;
  return box.top >= viewport.bottom ? box.top - viewport.bottom : 0;
}

export function buildOrder<T extends { box: Box; urgent?: boolean }>(items: T[], viewport: Box, fromBottom: boolean): T[] {
  return items
    .map((item) => ({ item, distance: distance(item.box, viewport) }))
    .sort((a, b) => {
      if (!!a.item.urgent !== !!b.item.urgent) return a.item.urgent ? -1 : 1;
      if (a.distance !== b.distance) return a.distance - b.distance;
      return fromBottom ? b.item.box.top - a.item.box.top : a.item.box.top - b.item.box.top;
    })
    .map(({ item }) => item);
}

function atEnd(element: HTMLElement): boolean {
  return element.scrollHeight - element.scrollTop - element.clientHeight <= 2;
}

export type Builder = (request: BuildRequest) => Promise<Root>;

// A block shown only once built waits for the builder; past this many waiting (a service that
// sent much at once), the answer would scroll past block by block for seconds.
const backlogLimit = 24;
// The last blocks of such a burst, on screen as the transcript follows its end, still show only
// once built, so that what the reader sees does not change its look.
const backlogKept = 8;

/**
 * The blocks to defer: those waiting to be built before they show, but for the last few (in the
 * order they came), once there are more than a few frames' worth.
 */
export function backlogOf(slots: Slot[]): Slot[] {
  const waiting = slots.filter(
    (slot) => slot.urgent && !slot.tree && !slot.plain && !slot.deferred && slot.failed !== slot.key,
  );
  return waiting.length > backlogLimit ? waiting.slice(0, waiting.length - backlogKept) : [];
}

export class RenderQueue {
  private readonly slots = new Set<Slot>();
  private readonly segments = new Set<Segment>();
  private frame = 0;
  private inFlight = 0;
  // The scroll position the queue last kept at the end, so that the transcript stays there when
  // its height changed since (a block laid out as it neared the screen) and the reader did not
  // scroll.
  private pinnedAt: number | null = null;
  // What scrolls far blocks within reach: the transcript, or the window.
  private watched: EventTarget | null = null;

  /**
   * `budgetMs`: what one frame may spend showing arrived trees; `maxInFlight`: blocks asked of
   * the builder at a time, so that the order can follow the reader.
   */
  constructor(
    private readonly build: Builder,
    readonly budgetMs = 8,
    private readonly maxInFlight = 3,
  ) {}

  /** The scroller of the views on the page (they share the transcript). */
  scroll: ScrollTarget | null = null;

  add(slot: Slot): void {
    this.slots.add(slot);
    // A block wants its tree in the render that made it, but a render can yield to a frame before
    // it is committed and its blocks added: that frame found nothing to ask for.
    if (!slot.plain && slot.treeFor !== slot.key) this.schedule();
  }

  remove(slot: Slot): void {
    this.slots.delete(slot);
    this.forgetScroller();
  }

  addSegment(segment: Segment): void {
    this.segments.add(segment);
    this.schedule();
  }

  removeSegment(segment: Segment): void {
    this.segments.delete(segment);
    this.forgetScroller();
  }

  // A transcript whose views are all gone is not held.
  private forgetScroller(): void {
    if (this.slots.size === 0 && this.segments.size === 0) this.watch(null);
  }

  /** The slot's request needs a tree. */
  want(slot: Slot): void {
    if (slot.asked !== slot.key) this.schedule();
  }

  schedule(): void {
    if (this.frame) return;
    this.frame = requestAnimationFrame(this.tick);
  }

  private readonly scrolled = () => this.schedule();

  // Scrolls inside the transcript count too (a table scrolls in its own box): caught on the way
  // down, as scroll events do not bubble.
  private watch(container: EventTarget | null): void {
    if (container === this.watched) return;
    this.watched?.removeEventListener("scroll", this.scrolled, { capture: true });
    this.watched = container;
    container?.addEventListener("scroll", this.scrolled, { passive: true, capture: true });
  }

  private ask(slot: Slot): void {
    const key = slot.key;
    slot.asked = key;
    this.inFlight += 1;
    this.build(slot.request)
      .then(
        (tree) => {
          slot.tree = tree;
          slot.treeFor = key;
        },
        () => {
          slot.failed = key;
          if (slot.key === key) slot.wake();
        },
      )
      .finally(() => {
        this.inFlight -= 1;
        if (slot.asked === key) slot.asked = null;
        this.schedule();
      });
  }

  private readonly tick = (frameStart: number) => {
    this.frame = 0;
    let slots = [...this.slots];
    const backlog = backlogOf(slots);
    if (backlog.length > 0) {
      flushSync(() => {
        for (const slot of backlog) {
          slot.deferred = true;
          slot.defer();
        }
      });
      // Runs deferred whole were collapsed: their blocks left the queue.
      slots = [...this.slots];
    }
    const toShow = slots.filter((slot) => slot.treeFor !== null && slot.treeFor !== slot.shown);
    const toAsk = slots.filter(
      (slot) => !slot.plain && slot.treeFor !== slot.key && slot.asked === null && slot.failed !== slot.key,
    );
    const collapsed = [...this.segments].filter((segment) => segment.element?.isConnected);
    if (toShow.length === 0 && toAsk.length === 0 && collapsed.length === 0) return;

    const scroll = this.scroll ?? null;
    const container = scroll?.element() ?? null;
    // A transcript that follows its newest text and is at its end stays there; one scrolled
    // elsewhere keeps its visible text in place.
    const pinned =
      !!container && !!scroll?.following() && (atEnd(container) || container.scrollTop === this.pinnedAt);
    const area = container?.getBoundingClientRect() ?? { top: 0, bottom: window.innerHeight };
    const viewport = { top: area.top, bottom: area.bottom };
    const screen = viewport.bottom - viewport.top;
    this.watch(container ?? window);
    // Where everything is, read once before anything changes. A block without a placeholder is
    // the one growing or a new one of a streaming answer: on screen.
    const boxes = new Map<Slot | Segment, Box>();
    const boxOf = (item: Slot | Segment): Box => {
      let box = boxes.get(item);
      if (!box) {
        const rect = item.element?.getBoundingClientRect();
        box = rect ? { top: rect.top, bottom: rect.bottom } : viewport;
        boxes.set(item, box);
      }
      return box;
    };
    const order = <T extends Slot | Segment>(items: T[]) =>
      buildOrder(
        items.map((item) => ({ item, box: boxOf(item), urgent: "urgent" in item && item.urgent })),
        viewport,
        pinned,
      ).map(({ item }) => item);
    const showing = order(toShow);
    const asking = order(toAsk);
    const expanding = order(collapsed);
    const keepingPlace = (box: Box, change: () => void) => {
      const above = container !== null && !pinned && box.bottom <= viewport.top;
      const heightBefore = above ? container.scrollHeight : 0;
      flushSync(change);
      if (above) container.scrollTop += container.scrollHeight - heightBefore;
    };

    const deadline = Math.max(frameStart, performance.now() - this.budgetMs / 2) + this.budgetMs;
    // One run of plain text expanded into blocks a frame, the nearest, if it is within a screen
    // of the visible part.
    const near = expanding.filter((segment) => distance(boxOf(segment), viewport) <= screen);
    if (near.length > 0) keepingPlace(boxOf(near[0]), () => near[0].expand());
    let shown = 0;
    for (const slot of showing) {
      if (shown > 0 && performance.now() > deadline) break;
      keepingPlace(boxOf(slot), () => slot.wake());
      shown += 1;
    }
    if (pinned) container.scrollTop = container.scrollHeight;
    if (container) this.pinnedAt = pinned ? container.scrollTop : null;

    // An urgent block may be asked for beyond the limit, so that it never waits for the rest.
    for (const slot of asking) {
      if (!slot.urgent && distance(boxOf(slot), viewport) > 2 * screen) break;
      if (this.inFlight >= this.maxInFlight + (slot.urgent ? 1 : 0)) break;
      this.ask(slot);
    }
    // While runs near the visible part wait to be expanded the queue looks again each frame.
    if (shown < showing.length || near.length > 1) this.schedule();
  };
}
