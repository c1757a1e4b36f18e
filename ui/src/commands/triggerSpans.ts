// Cutting a text into plain pieces and slash-trigger pieces, each trigger coloured at most once.
// The text box (as typed) and the transcript's bubbles use the same scan; they differ only in
// what stands between words.

import { isWhiteSpaceChar } from "../util/whiteSpace";
import { slashTriggers } from "./slashCommands";

export interface TextSpan {
  text: string;
  trigger: boolean;
}

/** Whether text[index] separates words; an index past either end always does. */
export type WordBoundary = (text: string, index: number) => boolean;

/** The text box's words stand between the text's ends or single spaces. */
export const spaceBoundary: WordBoundary = (text, index) => index < 0 || index >= text.length || text[index] === " ";

/** A bubble's words stand between the text's ends or any white space, line breaks included. */
export const blankBoundary: WordBoundary = (text, index) =>
  index < 0 || index >= text.length || isWhiteSpaceChar(text[index]);

/** True when text[start, start + length) is a whole word. */
export function isWholeToken(text: string, start: number, length: number, boundary = spaceBoundary): boolean {
  return boundary(text, start - 1) && boundary(text, start + length);
}

/**
 * Only the first occurrence of each trigger in the rest is looked at, so a trigger hidden inside a
 * longer word ("/uix") keeps a later, separate use of it uncoloured. The earliest whole-word one
 * wins, ties going to the trigger listed first.
 */
export function findTriggerSpans(
  text: string,
  triggers: readonly string[] = slashTriggers,
  boundary: WordBoundary = spaceBoundary,
): TextSpan[] {
  const spans: TextSpan[] = [];
  const coloured = new Set<string>();
  let rest = text;
  while (rest !== "") {
    let best: { trigger: string; at: number } | undefined;
    for (const trigger of triggers) {
      if (coloured.has(trigger)) continue;
      const at = rest.indexOf(trigger);
      if (at < 0 || !isWholeToken(rest, at, trigger.length, boundary)) continue;
      if (best === undefined || at < best.at) best = { trigger, at };
    }
    if (best === undefined) {
      spans.push({ text: rest, trigger: false });
      break;
    }
    if (best.at > 0) spans.push({ text: rest.slice(0, best.at), trigger: false });
    spans.push({ text: best.trigger, trigger: true });
    coloured.add(best.trigger);
    rest = rest.slice(best.at + best.trigger.length);
  }
  return spans;
}
