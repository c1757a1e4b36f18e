import { describe, expect, it } from "vitest";
import { parseCommandTokens } from "../../../src/commands/slashCommands";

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
