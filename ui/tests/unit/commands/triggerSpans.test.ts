import { describe, expect, it } from "vitest";
import { blankBoundary, findTriggerSpans } from "../../../src/commands/triggerSpans";

const triggers = ["/ui", "/key", "/screen", "/think", "/translate", "/rewrite", "/tldr"];
const highlighted = (text: string) =>
  findTriggerSpans(text, triggers, blankBoundary)
    .filter((span) => span.trigger)
    .map((span) => span.text);

describe("findTriggerSpans in a bubble (words between any white space)", () => {
  it.each([
    ["a trigger twice is highlighted once", "/translate de /translate fr", ["/translate"]],
    ["/think inside /thinker is no whole word, so nothing counts", "/thinker /think why", []],
    ["/uix before /ui: only the first occurrence is looked at", "/uix /ui black", []],
    ["several triggers in text order", "/think then /tldr this", ["/think", "/tldr"]],
    ["a trigger at the very end", "please /tldr", ["/tldr"]],
    ["no triggers", "plain words", []],
    ["a line break after a trigger is a blank", "/think\nwhy is the sky blue", ["/think"]],
    ["a line break before a trigger is a blank", "shorten this\n/tldr", ["/tldr"]],
    ["tabs and no-break spaces are blanks too", "/think\tthen\u00a0/tldr", ["/think", "/tldr"]],
    ["a line break does not make /thinker a whole word", "/thinker\n/think", []],
  ])("%s", (_name, text, expected) => {
    expect(highlighted(text)).toEqual(expected);
  });

  it("keeps every character in order", () => {
    const text = "x /think y /tldr z";
    const spans = findTriggerSpans(text, triggers, blankBoundary);
    expect(spans.map((span) => span.text).join("")).toBe(text);
    expect(spans).toEqual([
      { text: "x ", trigger: false },
      { text: "/think", trigger: true },
      { text: " y ", trigger: false },
      { text: "/tldr", trigger: true },
      { text: " z", trigger: false },
    ]);
  });
});

describe("findTriggerSpans in the text box (words between single spaces)", () => {
  const spans = (text: string) => findTriggerSpans(text).map((s) => (s.trigger ? `[${s.text}]` : s.text));

  it.each([
    ["no trigger", "hello there", ["hello there"]],
    ["leading trigger", "/tldr this", ["[/tldr]", " this"]],
    ["two triggers, out of table order", "a /tldr b /think", ["a ", "[/tldr]", " b ", "[/think]"]],
    ["each trigger coloured once", "/translate x /translate", ["[/translate]", " x /translate"]],
    ["a longer word hides the first occurrence", "/uix then /ui", ["/uix then /ui"]],
    ["/thinker before /think", "/thinker /think", ["/thinker /think"]],
    ["trigger alone", "/ui", ["[/ui]"]],
    ["only spaces bound a trigger", "x\n/tldr", ["x\n/tldr"]],
    ["empty", "", []],
  ])("%s", (_name, text, expected) => {
    expect(spans(text)).toEqual(expected);
  });
});
