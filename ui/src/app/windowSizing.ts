// The window follows the shell's height: 600 wide, shell height + 48 tall, never shrinking while
// an answer is being generated.
import { useCallback, useEffect, useRef } from "react";
import { currentWindow, invoke } from "../host/bridge";
import { overlayConstants } from "./constants";

export interface BottomAnchor {
  x: number;
  bottomY: number;
}

export interface SizingInput {
  generating: boolean;
  anchor: BottomAnchor | null;
}

/** The window height for a shell height, applying the grow-only rule; answers [height, new grow-only]. */
export function windowHeightFor(shellHeight: number, generating: boolean, growOnly: number): [number, number] {
  let height = Math.ceil(shellHeight) + overlayConstants.windowChromeHeight;
  if (generating) {
    if (height > growOnly) growOnly = height;
    else height = growOnly;
  }
  return [height, growOnly];
}

/**
 * The element's own height, before any transform: the overlay springs in from 96 % scale, and a
 * height measured then would leave the window short once the spring has settled.
 */
export function layoutHeight(entry: ResizeObserverEntry | undefined, element: HTMLElement): number {
  const box = entry?.borderBoxSize?.[0];
  return box ? box.blockSize : element.offsetHeight;
}

export function useWindowSizing(input: SizingInput) {
  const latest = useRef(input);
  latest.current = input;
  const growOnly = useRef(0);
  const observer = useRef<ResizeObserver | null>(null);

  useEffect(() => {
    if (!input.generating) growOnly.current = 0;
  }, [input.generating]);

  // Asked for at once, in the frame that laid the shell out: waiting for the next frame would
  // keep new content clipped by the old window for as long as that frame takes to draw.
  const resize = useCallback((shellHeight: number) => {
    const { generating, anchor } = latest.current;
    const [height, grow] = windowHeightFor(shellHeight, generating, growOnly.current);
    growOnly.current = grow;
    const width = overlayConstants.windowWidth;
    if (anchor) {
      const y = Math.max(0, anchor.bottomY - height);
      void invoke("set_window_frame", { x: anchor.x, y, width, height }).catch(() => {});
    } else {
      void currentWindow.setSize(width, height).catch(() => {});
    }
  }, []);

  /**
   * Ref callback for the element the window is sized to: the shell, or the onboarding card while
   * that is shown. The latest one observed wins.
   */
  const observeShellSize = useCallback(
    (shell: HTMLElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      if (!shell) return;
      observer.current = new ResizeObserver((entries) => resize(layoutHeight(entries[entries.length - 1], shell)));
      observer.current.observe(shell);
    },
    [resize],
  );

  const resetGrowOnly = useCallback(() => {
    growOnly.current = 0;
  }, []);

  return { observeShellSize, resetGrowOnly };
}
