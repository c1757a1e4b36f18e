import { describe, expect, it } from "vitest";
import { expandPromptTemplate } from "../../../src/commands/promptTemplates";
import { slashCommands } from "../../../src/commands/slashCommands";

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
