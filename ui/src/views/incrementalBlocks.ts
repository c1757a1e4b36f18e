// Splitting a growing Markdown text into blocks without lexing all of it again on every piece:
// blocks that two later blocks follow can no longer change, so they are kept and only the
// rest is lexed anew. Incomplete Markdown at the end is repaired in that rest only.
import { parseMarkdownIntoBlocks } from "streamdown";
import remend from "remend";

export class IncrementalBlocks {
  private settledText = "";
  private settled: string[] = [];

  /** The text as rendered: while streaming, its unsettled rest repaired. */
  repair(text: string, streaming: boolean): string {
    if (!streaming) return text;
    const start = text.startsWith(this.settledText) ? this.settledText.length : 0;
    return text.slice(0, start) + remend(text.slice(start));
  }

  /** Stable function for streamdown's block splitting. */
  readonly parse = (markdown: string): string[] => {
    if (!markdown.startsWith(this.settledText)) {
      this.settledText = "";
      this.settled = [];
    }
    const rest = markdown.slice(this.settledText.length);
    const restBlocks = parseMarkdownIntoBlocks(rest);
    const blocks = this.settled.concat(restBlocks);
    if (restBlocks.length > 2) {
      const newlySettled = restBlocks.slice(0, -2);
      const text = newlySettled.join("");
      // Only a split that reproduces the text exactly may be kept.
      if (rest.startsWith(text)) {
        this.settled = this.settled.concat(newlySettled);
        this.settledText += text;
      }
    }
    return blocks;
  };
}
