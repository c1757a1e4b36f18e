// Splitting a growing Markdown text into blocks without lexing all of it again on every piece:
// blocks that two later blocks follow can no longer change, so they are kept and only the
// rest is lexed anew. Incomplete Markdown at the end is repaired in that rest only.
//
// A burst of text (pieces arriving faster than frames) would make one render build every new
// block at once; `next` hands out at most a budget of new settled text per render instead and
// says when more is left, so the view catches up over the following frames.
import { parseMarkdownIntoBlocks } from "streamdown";
import remend from "remend";

export interface RenderStep {
  /** The text to render now: the whole (repaired) text, or a prefix of whole settled blocks. */
  text: string;
  /** Whether `text` is all of it; if not, render again next frame. */
  complete: boolean;
  /** How many characters more than the previous step shows. */
  added: number;
}

export class IncrementalBlocks {
  private settledText = "";
  private settled: string[] = [];
  private shownText = "";
  private shownBlocks: string[] = [];
  private shownLength = 0;

  /** The text as rendered: while streaming, its unsettled rest repaired. */
  repair(text: string, streaming: boolean): string {
    if (!streaming) return text;
    const start = text.startsWith(this.settledText) ? this.settledText.length : 0;
    return text.slice(0, start) + remend(text.slice(start));
  }

  /**
   * What to render of `text` now, building at most about `budget` characters more than the
   * previous step showed (always at least one more block while behind).
   */
  next(text: string, streaming: boolean, budget: number): RenderStep {
    const repaired = this.repair(text, streaming);
    const all = this.split(repaired);
    const previous = this.shownLength;
    let shown = repaired;
    let blocks = all;
    if (repaired.length - previous > budget && this.settledText.length > previous) {
      let length = 0;
      let count = 0;
      const limit = previous + budget;
      while (count < this.settled.length && (length <= previous || length + this.settled[count].length <= limit)) {
        length += this.settled[count].length;
        count += 1;
      }
      if (count < all.length) {
        shown = this.settledText.slice(0, length);
        blocks = this.settled.slice(0, count);
      }
    }
    this.shownText = shown;
    this.shownBlocks = blocks;
    this.shownLength = shown.length;
    return { text: shown, complete: blocks === all, added: Math.max(0, shown.length - previous) };
  }

  /** Stable function for streamdown's block splitting: the blocks of the last step, or a split. */
  readonly parse = (markdown: string): string[] =>
    markdown === this.shownText ? this.shownBlocks : this.split(markdown);

  private split(markdown: string): string[] {
    if (!markdown.startsWith(this.settledText)) {
      this.settledText = "";
      this.settled = [];
      this.shownLength = 0;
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
  }
}
