// Listening to the host's events and telling it the page is ready, in order, again whenever the
// handlers are bound anew.
import { invoke, listen, type Unlisten } from "../host/bridge";
import { overlayConstants } from "./constants";

export interface VisibilityPayload {
  state: string;
  selected_text?: string | null;
  window_x?: number | null;
  window_y?: number | null;
  screen_bottom_y?: number | null;
}

export interface HandshakeHandlers {
  onVisibility(payload: VisibilityPayload): void;
  onOnboarding(stage: string | null): void;
}

/** Registers both listeners one after the other, then calls notify_frontend_ready; answers the undo. */
export function registerHostListeners(handlers: HandshakeHandlers): () => void {
  let stopped = false;
  const registered: Unlisten[] = [];
  const keep = (unlisten: Unlisten) => {
    if (stopped) void unlisten().catch(() => {});
    else registered.push(unlisten);
    return !stopped;
  };
  void (async () => {
    const visibility = await listen<VisibilityPayload>(overlayConstants.visibilityEvent, (event) =>
      handlers.onVisibility(event.payload ?? { state: "" }),
    );
    if (!keep(visibility)) return;
    const onboarding = await listen<{ stage?: string | null }>(overlayConstants.onboardingEvent, (event) =>
      handlers.onOnboarding(onboardingStage(event.payload)),
    );
    if (!keep(onboarding)) return;
    await invoke("notify_frontend_ready");
  })().catch(() => {});
  return () => {
    stopped = true;
    for (const unlisten of registered.splice(0)) void unlisten().catch(() => {});
  };
}

// Null brings the overlay back; any other value, a missing `stage` included, is a stage to show.
export function onboardingStage(payload: unknown): string | null {
  if (payload && typeof payload === "object" && "stage" in payload) {
    const stage = (payload as { stage: unknown }).stage;
    return stage === null || stage === undefined ? null : String(stage);
  }
  return "";
}
