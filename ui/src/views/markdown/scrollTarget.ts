// The transcript's scroller, as the Markdown views inside it see it: light enough for the chat
// view to import before the views themselves are loaded.
import { createContext } from "react";

/** Where a view's blocks scroll: the transcript list, or the window when there is none. */
export interface ScrollTarget {
  element(): HTMLElement | null;
  /** Whether the transcript keeps to its newest text. */
  following(): boolean;
}

/** The transcript's scroller, for views inside it. */
export const ScrollTargetContext = createContext<ScrollTarget | null>(null);
