// The Markdown views' public module: the view of an answer's Markdown, and the warm-up that lays a
// sample answer out once. It loads the renderer and its pipeline; what the page needs before
// them is in scrollTarget.ts, warmUp.ts and selectionCopy.ts.
import { drawPlaceholders } from "./drawnCopy";
import { provideDrawing } from "./selectionCopy";

export { MarkdownView } from "./MarkdownView";
export { warmUpFonts } from "./fontWarmUp";

// From now on a copy of a selection draws the placeholders in it.
provideDrawing(drawPlaceholders);
