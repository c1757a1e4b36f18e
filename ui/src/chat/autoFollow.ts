// Keeping the transcript scrolled to its newest text unless the user scrolled away with the wheel.
import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject, type WheelEvent } from "react";
import type { ChatMessage } from "./types";

export const autoFollowZone = 60;

export function distanceFromBottom(element: { scrollHeight: number; scrollTop: number; clientHeight: number }) {
  return element.scrollHeight - element.scrollTop - element.clientHeight;
}

/** Whether a change of the transcript turns following back on: it grew and ends with a user message. */
export function resumesOnGrowth(previousLength: number, messages: readonly ChatMessage[]): boolean {
  return messages.length > previousLength && messages[messages.length - 1]?.role === "user";
}

export function useAutoFollow(list: RefObject<HTMLElement | null>, messages: readonly ChatMessage[], busy: boolean) {
  const following = useRef(true);
  const scrollFrame = useRef(0);
  const wheelFrame = useRef(0);
  const previousLength = useRef(messages.length);

  useLayoutEffect(() => {
    if (resumesOnGrowth(previousLength.current, messages)) following.current = true;
    previousLength.current = messages.length;
    if (!following.current) return;
    cancelAnimationFrame(scrollFrame.current);
    scrollFrame.current = requestAnimationFrame(() => {
      const element = list.current;
      if (element) element.scrollTop = element.scrollHeight;
    });
  }, [messages, busy, list]);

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
