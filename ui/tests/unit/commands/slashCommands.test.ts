import { describe, expect, it } from "vitest";
import {
  expandPromptTemplate,
  parseCommandTokens,
  slashCommands,
} from "../../../src/commands/slashCommands";

describe("parseCommandTokens", () => {
  it.each([
    ["plain words", "  hello   world ", [], "hello world"],
    ["trigger first", "/tldr make it short", ["/tldr"], "make it short"],
    ["triggers in order of first use, each once", "/think a /tldr b /think", ["/think", "/tldr"], "a b"],
    ["case matters", "/TLDR text", [], "/TLDR text"],
    ["a trigger inside a word is a word", "/tldrx /ui", ["/ui"], "/tldrx"],
    ["any white space separates", "/key\tabc\n def", ["/key"], "abc def"],
    ["nothing", " \n ", [], ""],
  ])("%s", (_name, text, triggers, message) => {
    expect(parseCommandTokens(text)).toEqual({ triggers, message });
  });
});

describe("expandPromptTemplate", () => {
  const translate = slashCommands.find((c) => c.trigger === "/translate")!.promptTemplate!;
  const tldr = slashCommands.find((c) => c.trigger === "/tldr")!.promptTemplate!;
  const fill = (template: string, lang: string, input: string) =>
    template.split("$LANG").join(lang).split("$INPUT").join(input);

  it.each([
    ["language and instruction, no quote", "fr hello world", null, "fr", "hello world"],
    ["language alone, with quote", "de", "Guten Tag", "de", "Guten Tag"],
    [
      "quote plus instruction",
      "fr  hello world ",
      "  Bonjour  ",
      "fr",
      "Bonjour\n\n[Additional instruction]: hello world",
    ],
    ["no language, quote only", "", "Bonjour", "", "Bonjour"],
  ])("/translate: %s", (_name, message, quote, lang, input) => {
    expect(expandPromptTemplate("/translate", message, quote)).toBe(fill(translate, lang, input));
  });

  it.each([
    ["quote and words", "keep names", "The long text", "The long text\n\n[Additional instruction]: keep names"],
    ["quote only", "", "The long text", "The long text"],
    ["words only", "  just this  ", undefined, "just this"],
  ])("other templates: %s", (_name, message, quote, input) => {
    expect(expandPromptTemplate("/tldr", message, quote)).toBe(fill(tldr, "", input));
  });

  it("leaves replacement patterns and placeholder names in the input untouched", () => {
    const out = expandPromptTemplate("/tldr", "", "cost $& and $INPUT and $LANG and $1")!;
    expect(out.endsWith("Text: cost $& and $INPUT and $LANG and $1")).toBe(true);
  });

  it.each([
    ["a command without template", "/think", "words", "quote"],
    ["nothing to work on", "/rewrite", "  ", "  "],
    ["/translate with only a language", "/translate", "fr", null],
  ])("is absent for %s", (_name, trigger, message, quote) => {
    expect(expandPromptTemplate(trigger, message, quote)).toBeUndefined();
  });

  it("every template ends with the input and has no empty paragraph", () => {
    for (const { promptTemplate } of slashCommands) {
      if (promptTemplate === undefined) continue;
      expect(promptTemplate.endsWith("\n\nText: $INPUT")).toBe(true);
      expect(promptTemplate).not.toMatch(/\n\n\n/);
    }
  });
});
