// Keeping the transcript scrolled to its newest text unless the user scrolled away with the wheel.
import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject, type WheelEvent } from "react";
import type { ChatMessage } from "./types";

export const autoFollowZone = 60;

export function distanceFromBottom(element: { scrollHeight: number; scrollTop: number; clientHeight: number }) {
  return element.scrollHeight - element.scrollTop - element.clientHeight;
}

/** The id of the transcript's newest user message, or null when it has none. */
export function newestQuestion(messages: readonly ChatMessage[]): string | null {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].role === "user") return messages[i].id;
  return null;
}

/**
 * Whether a change of the transcript turns following back on: it grew by a new question. A
 * question and its empty answer arrive in one step, so the newest user message is compared,
 * not the last message.
 */
export function resumesOnGrowth(
  previous: { length: number; question: string | null },
  messages: readonly ChatMessage[],
): boolean {
  const question = newestQuestion(messages);
  return messages.length > previous.length && question !== null && question !== previous.question;
}

// How far an end that shrank for a moment may pull the position up: a few lines.
const endShrinkPx = 64;

// How long after a key or a release a scroll still counts as the reader's: keys scroll smoothly,
// and a scroll begun by a held button may settle after it is up.
const readerScrollMs = 1000;

/** Whether the reader is scrolling the element: a button or a touch held in it, or a key just pressed. */
function readerInput(element: HTMLElement) {
  let held = false;
  let until = 0;
  const press = () => {
    held = true;
  };
  const release = () => {
    if (held) until = performance.now() + readerScrollMs;
    held = false;
  };
  const key = () => {
    until = performance.now() + readerScrollMs;
  };
  element.addEventListener("pointerdown", press, true);
  element.addEventListener("keydown", key, true);
  window.addEventListener("pointerup", release, true);
  window.addEventListener("pointercancel", release, true);
  return {
    active: () => held || performance.now() < until,
    stop: () => {
      element.removeEventListener("pointerdown", press, true);
      element.removeEventListener("keydown", key, true);
      window.removeEventListener("pointerup", release, true);
      window.removeEventListener("pointercancel", release, true);
    },
  };
}

export function useAutoFollow(list: RefObject<HTMLElement | null>, messages: readonly ChatMessage[], busy: boolean) {
  const following = useRef(true);
  const scrollFrame = useRef(0);
  const wheelFrame = useRef(0);
  const previous = useRef({ length: messages.length, question: newestQuestion(messages) });

  useLayoutEffect(() => {
    if (resumesOnGrowth(previous.current, messages)) following.current = true;
    previous.current = { length: messages.length, question: newestQuestion(messages) };
    if (!following.current) return;
    cancelAnimationFrame(scrollFrame.current);
    scrollFrame.current = requestAnimationFrame(() => {
      const element = list.current;
      if (element) element.scrollTop = element.scrollHeight;
    });
  }, [messages, busy, list]);

  // Blocks change size after they are drawn (an off-screen block measured once it comes into
  // view, a highlighted code block), which moves the end away from a transcript that was there.
  // One scrolled elsewhere (by the scroll bar or the keys too) keeps its place.
  useEffect(() => {
    const element = list.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let atEnd = distanceFromBottom(element) <= 2;
    let top = element.scrollTop;
    const reader = readerInput(element);
    // Only a scroll up leaves the end. The event of a scroll to the end may come after the text
    // grew again, and must not read that growth as the reader moving away; nor an end that shrank
    // for a moment (a line of text entering in pieces), which pulls the position up with it by
    // that much. A reader's key or held button leaves the end by any amount.
    const scrolled = () => {
      const rise = top - element.scrollTop;
      const up = rise > 0 && (reader.active() || rise > endShrinkPx);
      atEnd = distanceFromBottom(element) <= 2 || (atEnd && !up);
      top = element.scrollTop;
    };
    const resized = new ResizeObserver(() => {
      if (!following.current || !atEnd) return;
      cancelAnimationFrame(scrollFrame.current);
      // Looked at again when the frame comes: a scroll away meanwhile keeps its place.
      scrollFrame.current = requestAnimationFrame(() => {
        if (following.current && atEnd) element.scrollTop = element.scrollHeight;
      });
    });
    const watchChildren = () => {
      resized.disconnect();
      for (const child of element.children) resized.observe(child);
    };
    watchChildren();
    const children = new MutationObserver(watchChildren);
    children.observe(element, { childList: true });
    element.addEventListener("scroll", scrolled, { passive: true });
    return () => {
      element.removeEventListener("scroll", scrolled);
      children.disconnect();
      resized.disconnect();
      reader.stop();
    };
  }, [list]);

  useEffect(
    () => () => {
      cancelAnimationFrame(scrollFrame.current);
      cancelAnimationFrame(wheelFrame.current);
    },
    [],
  );

  const onWheel = useCallback(
    (event: WheelEvent<HTMLElement>) => {
      if (event.deltaY < 0) {
        following.current = false;
        return;
      }
      if (event.deltaY === 0) return;
      cancelAnimationFrame(wheelFrame.current);
      wheelFrame.current = requestAnimationFrame(() => {
        const element = list.current;
        if (element && distanceFromBottom(element) < autoFollowZone) following.current = true;
      });
    },
    [list],
  );

  return { onWheel, isFollowing: () => following.current };
}
