/**
 * `text` in characters of its own. A slice of a string shares the characters of the string it
 * was cut from and keeps all of them alive: a block kept from a growing answer would hold the
 * whole answer as it was when the block was cut, one such copy for every render that cut one.
 * Joined with another string the characters are copied; the slice of that joined string holds
 * one character more than `text`.
 */
export function ownCopy(text: string): string {
  return text.length === 0 ? text : [" ", text].join("").slice(1);
}
