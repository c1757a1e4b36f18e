// A bubble's entry: from transparent, 12 px lower and 95 % scale, with a spring. The transform is
// animated as one value so that the web view runs it off the page's thread; moved and scaled
// apart, script sets them at every frame and a long answer is painted again at each scale.
import { useCallback, useLayoutEffect, useRef, type RefObject } from "react";

// The end is spelled out: motion reads "none" as a zeroed transform (scale 0) and would leave
// the bubble invisible.
export function bubbleEntry(index: number) {
  return {
    initial: { opacity: 0, transform: "translateY(12px) scale(0.95)" },
    animate: { opacity: 1, transform: "translateY(0px) scale(1)" },
    transition: { type: "spring" as const, stiffness: 380, damping: 26, delay: index * 0.06 },
  };
}

export interface Span {
  top: number;
  bottom: number;
}

/**
 * The bubble's transform origin: the middle of its part inside the transcript's visible area,
 * both as laid out (before any transform) in the transcript's scrolled content.
 * A bubble taller than that area (a long answer reopened at its end) then grows about the text
 * on screen, where about its own middle the text on screen would start far from its place.
 */
export function entryOrigin(bubble: Span, view: Span): string {
  const top = Math.max(bubble.top, view.top);
  const bottom = Math.min(bubble.bottom, view.bottom);
  if (bottom <= top) return "50% 50%";
  return `50% ${Math.round((top + bottom) / 2 - bubble.top)}px`;
}

/**
 * Keeps the entering bubble's origin on its visible part while it enters (the transcript may
 * scroll meanwhile, to its end among others); answers the callback for the entry's end.
 */
export function useEntryOrigin(bubble: RefObject<HTMLElement | null>): () => void {
  const stop = useRef<() => void>(() => {});
  useLayoutEffect(() => {
    const element = bubble.current;
    const list = element?.closest<HTMLElement>(".chat-list");
    if (!element || !list) return;
    // Offsets ignore the entry's own transform; the list is not positioned, so both are from
    // the same ancestor.
    const place = () => {
      const top = element.offsetTop - list.offsetTop - list.clientTop;
      const bubbleSpan = { top, bottom: top + element.offsetHeight };
      const view = { top: list.scrollTop, bottom: list.scrollTop + list.clientHeight };
      element.style.transformOrigin = entryOrigin(bubbleSpan, view);
    };
    // Placed at the next frame, with the layout that frame needs anyway (the bubble is still
    // transparent then), rather than laying out the new transcript here on its own.
    const frame = requestAnimationFrame(place);
    list.addEventListener("scroll", place, { passive: true });
    stop.current = () => {
      cancelAnimationFrame(frame);
      list.removeEventListener("scroll", place);
    };
    return () => stop.current();
  }, [bubble]);
  return useCallback(() => stop.current(), []);
}
