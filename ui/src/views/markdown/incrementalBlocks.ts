// The blocks of a growing Markdown text, reading each new piece once: the block scanner reads
// only the lines added since, the blocks before the last stay the same strings, and while the
// text streams its last block is repaired (incomplete Markdown closed) if it is small enough to
// be drawn as Markdown at all. A text that is not the previous one grown is split afresh; a
// text opened whole is split as a whole (footnotes make it one block).
import remend from "remend";
import { BlockScanner, needsWholeText } from "./markdownBlocks";
import { markdownBlockLimit } from "./blockKind";

// How much of the previous text is compared to tell a grown text from a different one.
const sampleLength = 64;

export class IncrementalBlocks {
  private previous = "";
  private scanner = new BlockScanner();
  private whole: boolean | null = null;
  // The blocks before the last, once read.
  private done: string[] = [];

  next(text: string, streaming: boolean): string[] {
    if (!this.extends(text)) {
      this.scanner = new BlockScanner();
      this.done = [];
      this.whole = null;
    }
    this.previous = text;
    if (text === "") return [];
    // Whether footnotes tie the text into one block is decided once, on the text first given.
    this.whole ??= !streaming && needsWholeText(text);
    if (this.whole) return [text];
    const starts = this.scanner.scan(text);
    for (let i = this.done.length; i < starts.length - 1; i++) this.done.push(text.slice(starts[i], starts[i + 1]));
    let last = text.slice(starts[starts.length - 1]);
    if (streaming && last.length <= markdownBlockLimit) last = remend(last);
    return [...this.done, last];
  }

  // A streamed answer only grows; comparing the previous text's length and its first and last
  // characters tells a grown text from a new one without reading all of it again.
  private extends(text: string): boolean {
    const previous = this.previous;
    if (previous === "" || text.length < previous.length) return false;
    const from = Math.max(0, previous.length - sampleLength);
    return text.startsWith(previous.slice(from), from) && text.startsWith(previous.slice(0, sampleLength));
  }
}
