// Loading the answer views' workers when an answer is about to be shown: a question sent, the
// history opened. Loading them at start would hold their memory for users who never ask.
import { warmUpHighlighting } from "./codeHighlighter";
import { warmUpMarkdown } from "./markdownBuilder";

export function warmUpAnswerViews(): void {
  warmUpMarkdown();
  warmUpHighlighting();
}
