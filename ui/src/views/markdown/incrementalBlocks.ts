// The blocks of a growing Markdown text, reading each new piece once: the block scanner reads
// only the lines added since, and the blocks before the last stay the same strings. A text that
// is not the previous one grown is split afresh. Blocks are copies, not slices of the text: the
// views keep them past the render that cut them.
import { ownCopy } from "../../util/ownCopy";
import { BlockScanner } from "./markdownBlocks";

// How much of the previous text is compared to tell a grown text from a different one.
const sampleLength = 64;

/** Whether `text` is `previous` grown, told from its length and its first and last characters. */
export function grownFrom(text: string, previous: string): boolean {
  if (previous === "" || text.length < previous.length) return false;
  const from = Math.max(0, previous.length - sampleLength);
  return text.startsWith(previous.slice(from), from) && text.startsWith(previous.slice(0, sampleLength));
}

export class IncrementalBlocks {
  private previous = "";
  private scanner = new BlockScanner();
  // The blocks before the last, once read.
  private done: string[] = [];

  next(text: string): string[] {
    if (!grownFrom(text, this.previous)) {
      this.scanner = new BlockScanner();
      this.done = [];
    }
    this.previous = text;
    if (text === "") return [];
    const starts = this.scanner.scan(text);
    for (let i = this.done.length; i < starts.length - 1; i++) this.done.push(ownCopy(text.slice(starts[i], starts[i + 1])));
    return [...this.done, ownCopy(text.slice(starts[starts.length - 1]))];
  }
}
