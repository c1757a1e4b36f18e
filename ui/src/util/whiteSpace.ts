// Trimming and splitting on the Unicode White_Space property (String.prototype.trim also strips
// U+FEFF and keeps U+0085, which the command syntax must not).

const leadingWhiteSpace = /^\p{White_Space}+/u;
const trailingWhiteSpace = /\p{White_Space}+$/u;
const whiteSpaceRun = /\p{White_Space}+/u;

export function trimWhiteSpace(text: string): string {
  return text.replace(leadingWhiteSpace, "").replace(trailingWhiteSpace, "");
}

export function trimStartWhiteSpace(text: string): string {
  return text.replace(leadingWhiteSpace, "");
}

export function isBlank(text: string | null | undefined): boolean {
  return text == null || trimWhiteSpace(text) === "";
}

/** The words of a text: split at runs of white space, with no empty words. */
export function splitWords(text: string): string[] {
  const trimmed = trimWhiteSpace(text);
  return trimmed === "" ? [] : trimmed.split(whiteSpaceRun);
}

/** Lower-cased, white-space runs made one space, trimmed. */
export function normaliseName(text: string): string {
  return splitWords(text.toLowerCase()).join(" ");
}

export function isWhiteSpaceChar(ch: string): boolean {
  return /^\p{White_Space}$/u.test(ch);
}
