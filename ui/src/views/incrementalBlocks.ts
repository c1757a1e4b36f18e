// Splitting a growing Markdown text into blocks without scanning all of it again on every piece:
// blocks that two later blocks follow can no longer change, so they are kept and only the rest
// is split anew. Incomplete Markdown at the end is repaired in that rest only, and only while it
// is small enough to be rendered as Markdown at all.
import remend from "remend";
import { splitMarkdownBlocks } from "./markdownBlocks";
import { markdownBlockLimit } from "./blockKind";

// How much of the settled text is compared to tell a grown text from a different one.
const sampleLength = 64;

export interface BlockSplit {
  /** The text as rendered: while streaming, its unsettled rest repaired. */
  text: string;
  blocks: string[];
}

export class IncrementalBlocks {
  private settledText = "";
  private settled: string[] = [];

  next(text: string, streaming: boolean): BlockSplit {
    if (!this.extends(text)) {
      this.settledText = "";
      this.settled = [];
    }
    const start = this.settledText.length;
    let rest = text.slice(start);
    if (streaming && rest.length <= markdownBlockLimit) rest = remend(rest);
    const restBlocks = splitMarkdownBlocks(rest);
    const blocks = restBlocks.length ? this.settled.concat(restBlocks) : this.settled.slice();
    if (restBlocks.length > 2) {
      const newlySettled = restBlocks.slice(0, -2);
      const joined = newlySettled.join("");
      // Only blocks the repair left alone may be kept.
      if (text.startsWith(joined, start)) {
        this.settled = this.settled.concat(newlySettled);
        this.settledText += joined;
      }
    }
    return { text: text.slice(0, start) + rest, blocks };
  }

  // A streamed answer only grows; comparing its settled part's length and last characters tells
  // a grown text from a new one without reading all of it again.
  private extends(text: string): boolean {
    const settled = this.settledText;
    if (text.length < settled.length) return false;
    const from = Math.max(0, settled.length - sampleLength);
    return text.startsWith(settled.slice(from), from) && text.startsWith(settled.slice(0, sampleLength));
  }
}
