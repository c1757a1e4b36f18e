import { forwardRef } from "react";
import type { TextSpan } from "../commands/triggerSpans";

/** The text box's text drawn underneath it, with known triggers coloured. */
export const InputHighlightMirror = forwardRef<HTMLDivElement, { spans: TextSpan[] }>(function InputHighlightMirror(
  { spans },
  ref,
) {
  return (
    <div ref={ref} className="input-mirror composer-typography" aria-hidden="true">
      {spans.map((span, i) =>
        span.trigger ? (
          <span key={i} className="input-trigger">
            {span.text}
          </span>
        ) : (
          <span key={i}>{span.text}</span>
        ),
      )}
      {/* Keeps a trailing line break as tall as in the text box. */}
      {"\u200b"}
    </div>
  );
});
