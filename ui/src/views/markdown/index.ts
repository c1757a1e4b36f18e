// The Markdown views' public module: the view of an answer's Markdown, and the warm-up that lays a
// sample answer out once. It loads the renderer and its pipeline; what the page needs before
// them is in scrollTarget.ts, warmUp.ts and plainTextCopy.ts.
export { MarkdownView } from "./MarkdownView";
export { warmUpFonts } from "./fontWarmUp";
