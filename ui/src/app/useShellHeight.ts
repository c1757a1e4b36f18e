// The shell's height: at rest in the bar layout; in the chat layout tall enough for the history
// dropdown below it, and, when the window is anchored to a bottom edge, growing from the bar's
// height to 600 px on entering chat.
import { useCallback, useEffectEvent, useLayoutEffect, useRef } from "react";
import { overlayConstants } from "./constants";

export interface ShellHeightInput {
  chatMode: boolean;
  historyOpen: boolean;
  anchored: boolean;
  /** Changes whenever a new shell is mounted (each show, and the hide). */
  mountKey: string;
  /** The window sizing's observer of the shell. */
  observeShellSize: (element: HTMLElement | null) => void;
}

export function useShellHeight({ chatMode, historyOpen, anchored, mountKey, observeShellSize }: ShellHeightInput) {
  const shell = useRef<HTMLDivElement | null>(null);
  const dropdown = useRef<HTMLDivElement>(null);
  const lastBarHeight = useRef<number>(overlayConstants.anchorOffset);

  useLayoutEffect(() => {
    const element = shell.current;
    if (!element) return;
    if (!chatMode) {
      lastBarHeight.current = element.getBoundingClientRect().height || overlayConstants.anchorOffset;
      element.style.height = "";
      element.style.minHeight = "";
      return;
    }
    if (historyOpen && dropdown.current) {
      const panel = dropdown.current;
      const follow = () => {
        element.style.minHeight = `${panel.offsetTop + panel.offsetHeight + 8}px`;
      };
      follow();
      const observer = new ResizeObserver(follow);
      observer.observe(panel);
      return () => observer.disconnect();
    }
    element.style.minHeight = "";
  }, [chatMode, historyOpen, mountKey]);

  // Only entering chat mode starts the growth, as things stand at that moment.
  const growsNow = useEffectEvent(() => anchored && !historyOpen);
  useLayoutEffect(() => {
    const element = shell.current;
    if (!chatMode || !element || !growsNow()) return;
    const start = element.getBoundingClientRect().height || lastBarHeight.current;
    element.style.transition = "none";
    element.style.height = `${start}px`;
    const frame = requestAnimationFrame(() => {
      element.style.transition = "height 0.4s cubic-bezier(0.2, 0.8, 0.2, 1)";
      element.style.height = "600px";
    });
    return () => cancelAnimationFrame(frame);
  }, [chatMode]);

  const shellRef = useCallback(
    (element: HTMLDivElement | null) => {
      shell.current = element;
      observeShellSize(element);
    },
    [observeShellSize],
  );

  return { shellRef, dropdownRef: dropdown };
}
