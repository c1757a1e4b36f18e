import { describe, expect, it } from "vitest";
import { expand_prompt_template } from "../../../src/commands/slash_commands";
import {
  error_text,
  key_argument,
  plan_submission,
  type SubmissionInput,
} from "../../../src/commands/submission_plan";

const input = (text: string, more: Partial<SubmissionInput> = {}): SubmissionInput => ({
  text,
  quotedSelection: null,
  quote: undefined,
  apiKeyPresent: true,
  hasAttachments: false,
  ...more,
});

describe("plan_submission", () => {
  it.each([
    ["theme by name", input("/ui Dark  Blue"), { kind: "theme", theme: "dark-blue" }],
    ["theme alias alone", input("/ui blue"), { kind: "usage", notice: "Usage: /ui tinted liquid | brouw | dark blue | black" }],
    ["/ui before /key, even without a key", input("/key /ui black", { apiKeyPresent: false }), { kind: "theme", theme: "black" }],
    ["/key alone", input("/key"), { kind: "usage", notice: "Usage: /key <key-suffix>" }],
    ["/key adds the prefix", input("/key abc123"), { kind: "key", apiKey: "sk-or-v1-abc123" }],
    ["/key keeps a prefixed key", input("/key sk-or-v1-abc"), { kind: "key", apiKey: "sk-or-v1-abc" }],
    ["no key", input("hello", { apiKeyPresent: false }), { kind: "missing_key", notice: "API key Required. Use /key to Unlock Plenx" }],
    ["template with nothing to work on", input("/tldr"), { kind: "none" }],
    ["think alone", input("/think"), { kind: "none" }],
    ["think with a blank quote", input("/think", { quotedSelection: "  \n" }), { kind: "none" }],
    ["think with a quote", input("/think", { quotedSelection: "q", quote: "q" }), { kind: "send", text: "/think", quote: "q", think: true }],
    ["images alone go out", input("/think", { hasAttachments: true }), { kind: "send", text: "/think", quote: undefined, think: true }],
    ["screen alone", input("/screen"), { kind: "screen", text: "/screen", think: false }],
    ["screen skips templates", input("/tldr /screen /think"), { kind: "screen", text: "/tldr /screen /think", think: true }],
    ["plain text keeps its tokens", input("/think why?"), { kind: "send", text: "/think why?", quote: undefined, think: true }],
  ])("%s", (_name, given, plan) => {
    expect(plan_submission(given)).toEqual(plan);
  });

  it("expands the first template found and sends the whole query as display text", () => {
    const plan = plan_submission(input("/think /bullets /tldr focus", { quotedSelection: " q ", quote: " q " }));
    expect(plan).toEqual({
      kind: "send",
      text: "/think /bullets /tldr focus",
      quote: " q ",
      think: true,
      prompt: expand_prompt_template("/bullets", "focus", " q "),
    });
  });

  it("stops silently when only control characters were quoted", () => {
    expect(plan_submission(input("/tldr", { quotedSelection: "\u0001", quote: undefined }))).toEqual({ kind: "none" });
  });
});

describe("key_argument", () => {
  it.each([
    ["abc", "sk-or-v1-abc"],
    ["sk-or-v1-abc", "sk-or-v1-abc"],
    ["SK-OR-V1-abc", "sk-or-v1-SK-OR-V1-abc"],
  ])("%s", (typed, sent) => {
    expect(key_argument(typed)).toBe(sent);
  });
});

describe("error_text", () => {
  it.each([
    ["a string", "failed to write .env file: denied", "failed to write .env file: denied"],
    ["an Error", new Error("boom"), "boom"],
    ["an object with a message", { message: "m" }, "m"],
  ])("%s", (_name, error, text) => {
    expect(error_text(error)).toBe(text);
  });
});
