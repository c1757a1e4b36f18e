// What a Markdown block is drawn as. Any text a model sends must render in time and memory that
// grow with its length: a block nested too deeply or too large for the Markdown pipeline is
// drawn as plain preformatted text instead (still selectable and copyable).
import { nestingDepth } from "./markdownBlocks";

/** Deeper blocks (lists, quotes, brackets, HTML elements) are drawn as plain text. */
export const maxNestingDepth = 32;
/** Larger blocks are drawn as plain text; a fenced code block may be larger. */
export const markdownBlockLimit = 64 * 1024;
export const codeBlockLimit = 256 * 1024;

export type BlockKind = "markdown" | "plain";

const fenceStart = /^ {0,3}(?:`{3,}|~{3,})/;

export function blockKind(block: string): BlockKind {
  const limit = fenceStart.test(block) ? codeBlockLimit : markdownBlockLimit;
  if (block.length > limit) return "plain";
  return nestingDepth(block, maxNestingDepth) > maxNestingDepth ? "plain" : "markdown";
}
