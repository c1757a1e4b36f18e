import { describe, expect, it } from "vitest";
import { findTriggerSpans } from "../../../src/chat/triggerSpans";

const triggers = ["/ui", "/key", "/screen", "/think", "/translate", "/rewrite", "/tldr"];
const highlighted = (text: string) =>
  findTriggerSpans(text, triggers)
    .filter((span) => span.trigger)
    .map((span) => span.text);

describe("findTriggerSpans", () => {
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
    const spans = findTriggerSpans(text, triggers);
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
