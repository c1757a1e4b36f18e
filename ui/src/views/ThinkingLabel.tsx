const label = "Thinking...";

/** Each character pulses in turn, 80 ms apart, in an 1800 ms cycle (keyframes in styles.css). */
export function ThinkingLabel() {
  return (
    <span className="thinking-label" aria-label={label}>
      {[...label].map((character, k) => (
        <span key={k} aria-hidden="true" style={{ animationDelay: `${k * 80}ms` }}>
          {character}
        </span>
      ))}
    </span>
  );
}
