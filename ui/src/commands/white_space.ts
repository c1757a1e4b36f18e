// Trimming and splitting on the Unicode White_Space property (String.prototype.trim also strips
// U+FEFF and keeps U+0085, which the command syntax must not).

const leading_white_space = /^\p{White_Space}+/u;
const trailing_white_space = /\p{White_Space}+$/u;
const white_space_run = /\p{White_Space}+/u;

export function trim_white_space(text: string): string {
  return text.replace(leading_white_space, "").replace(trailing_white_space, "");
}

export function trim_start_white_space(text: string): string {
  return text.replace(leading_white_space, "");
}

export function is_blank(text: string | null | undefined): boolean {
  return text == null || trim_white_space(text) === "";
}

/** The words of a text: split at runs of white space, with no empty words. */
export function split_words(text: string): string[] {
  const trimmed = trim_white_space(text);
  return trimmed === "" ? [] : trimmed.split(white_space_run);
}

/** Lower-cased, white-space runs made one space, trimmed. */
export function normalise_name(text: string): string {
  return split_words(text.toLowerCase()).join(" ");
}

export function is_white_space_char(ch: string): boolean {
  return /^\p{White_Space}$/u.test(ch);
}
