import { blankBoundary, findTriggerSpans } from "../commands/triggerSpans";

/** A user message's text with each known trigger drawn once, as a whole word between blanks. */
export function CommandHighlightedText({ text, triggers }: { text: string; triggers: readonly string[] }) {
  return (
    <>
      {findTriggerSpans(text, triggers, blankBoundary).map((span, i) =>
        span.trigger ? (
          <span key={i} className="command-highlight">
            {span.text}
          </span>
        ) : (
          <span key={i}>{span.text}</span>
        ),
      )}
    </>
  );
}
