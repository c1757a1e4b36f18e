// Splitting an error text into the card's title and hint, and finding the hint's command chip.

export interface ErrorParts {
  title: string;
  hint: string | null;
}

export function splitErrorMessage(message: string): ErrorParts {
  const index = message.indexOf("\n");
  if (index < 0) return { title: message, hint: null };
  const hint = message.slice(index + 1);
  return { title: message.slice(0, index), hint: hint === "" ? null : hint };
}

export interface HintParts {
  before: string;
  chip: string;
  after: string;
}

/** The first "ollama pull <name>" of a one-line hint, or null. */
export function findHintChip(hint: string): HintParts | null {
  if (hint.includes("\n")) return null;
  const match = /ollama pull \S+/.exec(hint);
  if (!match) return null;
  return {
    before: hint.slice(0, match.index),
    chip: match[0],
    after: hint.slice(match.index + match[0].length),
  };
}

export const errorKindColors: Record<string, string> = {
  NotRunning: "#ef4444",
  ModelNotFound: "#f59e0b",
  Other: "rgba(255,255,255,0.2)",
};
