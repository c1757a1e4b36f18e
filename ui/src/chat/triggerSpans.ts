// Cutting a text into plain pieces and slash-trigger pieces, each trigger coloured at most once.

export interface TextSpan {
  text: string;
  trigger: boolean;
}

/**
 * Scans `text` for whole-word triggers: a blank (any white space) or an end on either side.
 * Only the first occurrence of each trigger in the rest is looked at; the earliest whole-word one
 * wins, ties going to the trigger listed first.
 */
export function findTriggerSpans(text: string, triggers: readonly string[]): TextSpan[] {
  const spans: TextSpan[] = [];
  const done = new Set<string>();
  let rest = text;
  while (rest !== "") {
    let best: { start: number; trigger: string } | null = null;
    for (const trigger of triggers) {
      if (done.has(trigger)) continue;
      const start = rest.indexOf(trigger);
      if (start < 0) continue;
      const whole = isBlankBoundary(rest, start - 1) && isBlankBoundary(rest, start + trigger.length);
      if (whole && (best === null || start < best.start)) best = { start, trigger };
    }
    if (!best) {
      spans.push({ text: rest, trigger: false });
      break;
    }
    if (best.start > 0) spans.push({ text: rest.slice(0, best.start), trigger: false });
    spans.push({ text: best.trigger, trigger: true });
    done.add(best.trigger);
    rest = rest.slice(best.start + best.trigger.length);
  }
  return spans;
}

/** Word boundary of the transcript's highlighting: start, end or any white space, line breaks included. */
export function isBlankBoundary(text: string, index: number): boolean {
  return index < 0 || index >= text.length || /\p{White_Space}/u.test(text[index]);
}
