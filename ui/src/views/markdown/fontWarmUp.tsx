// The first text laid out in a font family list, size and weight makes the web view look up each
// family of the list in the system's fonts: about 20 ms for the code font's list here, again for
// each size and weight. An answer's first code block or table paid it in the frame that showed
// it. A small answer laid out once, out of sight while the overlay is still hidden, pays it then.
import { MarkdownView } from "./MarkdownView";
import { readOutOfSight } from "./outOfSight";
import { PlainText } from "./PlainText";

// Every kind of text the answer view draws: headings, marks, inline code, lists, a table, a
// code block with its header, a quote.
const sample = [
  "# One",
  "## Two",
  "### Three",
  "#### Four",
  "Text with **bold**, *italic*, ***both***, `code`, ~~struck~~ and [a link](https://example.com).",
  "- item\n  - nested **item**\n1. first\n2. second",
  "- [x] done",
  "> quoted *text*",
  "| name | value |\n|---|---:|\n| `key` | **1** |",
  "```ts\nconst value = compute(1, \"word\");\n```",
  "---",
].join("\n\n");

const startDelayMs = 300;

function layOutSample(): void {
  readOutOfSight(
    <>
      <div className="message message-assistant">
        <MarkdownView text={sample} />
      </div>
      <PlainText text="plain text" />
    </>,
    (host) => host.offsetHeight,
  );
}

/**
 * Lays out the sample answer soon after the page started, once, unless an answer is on the page
 * by then: it has looked the fonts up, and the sample would only hold up its frames.
 */
export function warmUpFonts(): void {
  setTimeout(() => {
    if (document.querySelector(".markdown-view")) return;
    try {
      layOutSample();
    } catch {
      // Only a head start: an answer lays its text out anyway.
    }
  }, startDelayMs);
}
