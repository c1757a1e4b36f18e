/** The reasoning without a leading "Thinking Process" heading (any case, colons, blanks, line breaks). */
export function stripThinkingHeading(text: string): string {
  return text.replace(/^[ \t]*thinking process[:\s]*/i, "").replace(/^[ \t]+/, "");
}
