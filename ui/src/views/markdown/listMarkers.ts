// Room for an ordered list's markers. They stand left of the items, and a number of four digits
// or more reaches past the transcript's edge, which cuts its first digits off.
import type { Element } from "hast";

const roomFromDigits = 4;

/** The style that makes room for numbers up to `lastNumber`, or undefined where none is needed. */
export function markerRoom(lastNumber: number): { "--list-digits": number } | undefined {
  const digits = String(Math.abs(Math.trunc(lastNumber))).length;
  return digits >= roomFromDigits ? { "--list-digits": digits } : undefined;
}

/** An ordered list's element given room for its last number. */
export function giveMarkersRoom(list: Element): void {
  const items = list.children.filter((node) => node.type === "element" && node.tagName === "li").length;
  const room = markerRoom(Number(list.properties.start ?? 1) + items - 1);
  if (room) list.properties.style = `--list-digits: ${room["--list-digits"]}`;
}
