// The overlay's visibility in step with the host: the host's show and hide requests, the close
// shortcuts, and the timed hide that lets the exit animation play before the window goes.
import { useCallback, useEffect, useEffectEvent, useState } from "react";
import { currentWindow, invoke } from "../host/bridge";
import { overlayConstants } from "./constants";
import { registerHostListeners, type VisibilityPayload } from "./handshake";

export type Visibility = "hidden" | "visible" | "hiding";

export interface VisibilityHandlers {
  /** Every show, before the overlay appears: the page starts afresh. */
  onShow(payload: VisibilityPayload): void;
  /** Every hide, as the exit animation starts. Must be stable: the close operation holds it. */
  onHide(): void;
  onOnboarding(stage: string | null): void;
}

export interface VisibilityOptions extends VisibilityHandlers {
  /** Whether an answer is being generated: the listeners are registered anew when it changes. */
  generating: boolean;
}

export function useOverlayVisibility({ generating, onShow, onHide, onOnboarding }: VisibilityOptions) {
  const [visibility, setVisibility] = useState<Visibility>("hidden");
  // Each show counts, so that the shown column is a new one (and plays its entry again).
  const [showCount, setShowCount] = useState(0);

  const startHide = useCallback(() => {
    onHide();
    setVisibility((state) => (state === "hidden" || state === "hiding" ? state : "hiding"));
  }, [onHide]);

  /** The page's own close (Escape, Ctrl+W, the header's X): the host learns at once. */
  const close = useCallback(() => {
    void invoke("notify_overlay_hidden").catch(() => {});
    startHide();
  }, [startHide]);

  const onVisibility = useEffectEvent((payload: VisibilityPayload) => {
    if (payload.state !== "show") {
      startHide();
      return;
    }
    onShow(payload);
    setShowCount((count) => count + 1);
    setVisibility("visible");
  });
  const onStage = useEffectEvent((stage: string | null) => onOnboarding(stage));

  // Every registration ends with notify_frontend_ready, which the host answers as a handshake;
  // they are made anew whenever generation starts or ends.
  useEffect(() => {
    return registerHostListeners({
      onVisibility: (payload) => onVisibility(payload),
      onOnboarding: (stage) => onStage(stage),
    });
  }, [generating]);

  useEffect(() => {
    if (visibility !== "hiding") return;
    const timer = setTimeout(() => {
      void currentWindow.hide().catch(() => {});
      void invoke("notify_overlay_hidden").catch(() => {});
      setVisibility("hidden");
    }, overlayConstants.hideDelayMs);
    return () => clearTimeout(timer);
  }, [visibility]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // "W" (Shift held) is another shortcut, not the close key.
      const closeKey = event.key === "Escape" || (event.key === "w" && (event.ctrlKey || event.metaKey));
      if (!closeKey) return;
      event.preventDefault();
      close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [close]);

  return { visibility, showCount, close };
}
