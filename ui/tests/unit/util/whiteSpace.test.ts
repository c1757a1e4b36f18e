import { describe, expect, it } from "vitest";
import { isBlank, normaliseName, splitWords, trimStartWhiteSpace, trimWhiteSpace } from "../../../src/util/whiteSpace";

describe("white space is the Unicode White_Space property", () => {
  it.each([
    ["ASCII blanks and line breaks", " \t\r\n x \v\f", "x"],
    ["next line, no-break and ideographic spaces", "\u0085\u00a0x\u3000\u2029", "x"],
    ["a byte-order mark is no white space", "\ufeffx\ufeff", "\ufeffx\ufeff"],
    ["inner white space stays", "  a \u2003 b  ", "a \u2003 b"],
  ])("trimWhiteSpace: %s", (_name, text, trimmed) => {
    expect(trimWhiteSpace(text)).toBe(trimmed);
  });

  it("trims the start alone", () => {
    expect(trimStartWhiteSpace("\u00a0 /ui  ")).toBe("/ui  ");
  });

  it.each([
    [null, true],
    [undefined, true],
    ["", true],
    ["\u2028\u3000", true],
    ["\ufeff", false],
  ])("isBlank(%j) is %s", (text, blank) => {
    expect(isBlank(text)).toBe(blank);
  });

  it("splits into words and normalises names", () => {
    expect(splitWords("  /tldr\u00a0this\n\nnow ")).toEqual(["/tldr", "this", "now"]);
    expect(splitWords(" \u0085 ")).toEqual([]);
    expect(normaliseName("  Dark \t BLUE ")).toBe("dark blue");
  });
});
