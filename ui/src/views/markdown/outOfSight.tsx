// Views rendered once out of sight, in the render itself, for what their elements tell; then gone.
import type { ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { renderQueue } from "./pageQueue";
import { ScrollTargetContext } from "./scrollTarget";

/** Renders `content` out of sight and answers what `read` finds in it. */
export function readOutOfSight<T>(content: ReactNode, read: (host: HTMLElement) => T): T {
  const host = document.createElement("div");
  host.setAttribute("aria-hidden", "true");
  host.style.cssText = "position:fixed;left:-10000px;top:0;width:600px;visibility:hidden;pointer-events:none";
  document.body.appendChild(host);
  const root = createRoot(host);
  try {
    // The transcript's scroller, so that the queue keeps it while these views come and go.
    flushSync(() => root.render(<ScrollTargetContext.Provider value={renderQueue.scroll}>{content}</ScrollTargetContext.Provider>));
    return read(host);
  } finally {
    root.unmount();
    host.remove();
  }
}
