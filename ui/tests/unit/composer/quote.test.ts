import { describe, expect, it } from "vitest";
import { cleanQuote, readBuildSetting, requestQuote, truncateQuote, quoteLimits } from "../../../src/composer/quote";

describe("truncateQuote", () => {
  it.each([
    ["empty text", "", ""],
    ["short text", "one line", "one line"],
    ["six short lines keep four and add a line of dots", "a\nb\nc\nd\ne\nf", "a\nb\nc\nd\n..."],
    ["a fifth empty line still adds the dots", "a\nb\nc\nd\n", "a\nb\nc\nd\n..."],
    ["empty and blank lines are skipped and lines trimmed", "  a  \n\n   \nb", "a\nb"],
    ["a 400-character line is cut at 300", "x".repeat(400), "x".repeat(300) + "..."],
    ["the character budget spans lines", "a".repeat(200) + "\n" + "b".repeat(200), "a".repeat(200) + "\n" + "b".repeat(100) + "..."],
  ])("%s", (_name, input, expected) => {
    expect(truncateQuote(input, 4, 300)).toBe(expected);
  });
});

describe("cleanQuote and the request's quote", () => {
  it("drops NUL, ESC and form feed but keeps tab, line feed and carriage return", () => {
    expect(cleanQuote("a\u0000b\u001bc\u000cd\te\nf\rg\u000b\u0008")).toBe("ab" + "cd\te\nf\rg");
  });

  it("cuts to the context length in UTF-16 code units and stays untrimmed", () => {
    expect(cleanQuote("  " + "y".repeat(5000)).length).toBe(quoteLimits.maxContextLength);
    expect(requestQuote("  spaced  ")).toBe("  spaced  ");
  });

  // "😀" is two UTF-16 units; placed at 4095 and 4096 it straddles the limit.
  it.each([
    ["an emoji across the limit is left out whole: the quote is one unit shorter", "x".repeat(4095) + "😀" + "tail", "x".repeat(4095)],
    ["an emoji ending exactly at the limit stays", "x".repeat(4094) + "😀" + "tail", "x".repeat(4094) + "😀"],
    ["a text of exactly the limit ending in an emoji is kept", "x".repeat(4094) + "😀", "x".repeat(4094) + "😀"],
    ["control characters are dropped before the cut is placed", "\u0001" + "x".repeat(4095) + "😀", "x".repeat(4095)],
  ])("%s", (_name, selection, expected) => {
    const cut = cleanQuote(selection);
    expect(cut).toBe(expected);
    expect(cut).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
  });

  it.each([[null], ["   "], ["\u0000\u0001"], ["\u3000\n"]])("a quote of %j is not sent", (selection) => {
    expect(requestQuote(selection)).toBeUndefined();
  });
});

describe("readBuildSetting", () => {
  it.each([
    [undefined, 4],
    ["", 4],
    ["7", 7],
    ["7.9", 7],
    ["0", 4],
    ["-3", 4],
    ["abc", 4],
    ["Infinity", 4],
  ])("%j gives %d", (value, expected) => {
    expect(readBuildSetting(value, 4)).toBe(expected);
  });

  it("this build carries 4, 300 and 4096", () => {
    expect(quoteLimits).toEqual({ maxDisplayLines: 4, maxDisplayChars: 300, maxContextLength: 4096 });
  });
});
