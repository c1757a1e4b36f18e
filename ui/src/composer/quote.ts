// Quote handling: cleaning the selection sent as context, and shortening it for display.

import { isBlank, trimWhiteSpace } from "../util/whiteSpace";

export interface QuoteLimits {
  maxDisplayLines: number;
  maxDisplayChars: number;
  maxContextLength: number;
}

/** A build setting: a missing, empty, non-finite or non-positive value gives the default. */
export function readBuildSetting(value: string | undefined, fallback: number): number {
  if (value === undefined || value === "") return fallback;
  const number = Number(value);
  if (!Number.isFinite(number) || number <= 0) return fallback;
  return Math.trunc(number);
}

export const quoteLimits: QuoteLimits = {
  maxDisplayLines: readBuildSetting(import.meta.env.VITE_QUOTE_MAX_DISPLAY_LINES, 4),
  maxDisplayChars: readBuildSetting(import.meta.env.VITE_QUOTE_MAX_DISPLAY_CHARS, 300),
  maxContextLength: readBuildSetting(import.meta.env.VITE_QUOTE_MAX_CONTEXT_LENGTH, 4096),
};

// C0 controls except tab, line feed and carriage return.
const controlCharacters = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g;

/**
 * The cleaned quote, cut to the context length in UTF-16 code units. A cut never splits a
 * surrogate pair (the half left behind would be no character at all): a pair across the limit
 * is left out whole, and the quote is one unit shorter.
 */
export function cleanQuote(text: string, maxContextLength = quoteLimits.maxContextLength): string {
  const cleaned = text.replace(controlCharacters, "");
  if (cleaned.length <= maxContextLength) return cleaned;
  const splitsPair =
    isHighSurrogate(cleaned.charCodeAt(maxContextLength - 1)) && isLowSurrogate(cleaned.charCodeAt(maxContextLength));
  return cleaned.slice(0, splitsPair ? maxContextLength - 1 : maxContextLength);
}

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/** The quote as a request sends it: cleaned and untrimmed, or undefined when blank. */
export function requestQuote(selection: string | null | undefined): string | undefined {
  if (selection == null) return undefined;
  const cleaned = cleanQuote(selection);
  return isBlank(cleaned) ? undefined : cleaned;
}

/** The quote shortened for display: at most maxLines non-empty trimmed lines and maxChars characters. */
export function truncateQuote(
  text: string,
  maxLines = quoteLimits.maxDisplayLines,
  maxChars = quoteLimits.maxDisplayChars,
): string {
  if (text === "") return "";
  const kept: string[] = [];
  let count = 0;
  for (const rawLine of text.split("\n")) {
    if (kept.length >= maxLines) {
      kept.push("...");
      break;
    }
    const line = trimWhiteSpace(rawLine);
    if (line === "") continue;
    if (count + line.length > maxChars) {
      kept.push(line.slice(0, maxChars - count) + "...");
      break;
    }
    kept.push(line);
    count += line.length;
  }
  return kept.join("\n");
}
