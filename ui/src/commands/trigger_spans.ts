// Cutting text into plain pieces and slash-trigger pieces, for colouring triggers as typed.

import { slash_triggers } from "./slash_commands";

export interface TextSpan {
  text: string;
  trigger: boolean;
}

/** True when text[start, start + length) stands between the text's ends or single spaces. */
export function is_whole_token(text: string, start: number, length: number): boolean {
  const end = start + length;
  return (start === 0 || text[start - 1] === " ") && (end === text.length || text[end] === " ");
}

/**
 * Only the first occurrence of each trigger is looked at, so a trigger hidden inside a longer word
 * ("/uix") keeps a later, separate use of it uncoloured; each trigger is coloured at most once.
 */
export function find_trigger_spans(
  text: string,
  triggers: readonly string[] = slash_triggers,
): TextSpan[] {
  const spans: TextSpan[] = [];
  const coloured = new Set<string>();
  let rest = text;
  while (rest !== "") {
    let best: { trigger: string; at: number } | undefined;
    for (const trigger of triggers) {
      if (coloured.has(trigger)) continue;
      const at = rest.indexOf(trigger);
      if (at < 0 || !is_whole_token(rest, at, trigger.length)) continue;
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
