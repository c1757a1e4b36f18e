import { describe, expect, it } from "vitest";
import {
  applySuggestion,
  commandToken,
  computeSuggestions,
  enterCompletes,
  nothingDismissed,
  themeContext,
  type Dismissed,
} from "../../../src/commands/suggestions";

const shown = (query: string, busy = false, dismissed: Dismissed = nothingDismissed) => {
  const state = computeSuggestions(query, busy, dismissed);
  return { mode: state.mode, rows: state.rows.map((r) => r.trigger) };
};

describe("commandToken", () => {
  it.each([
    ["/tl", "/tl"],
    ["fix this /re", "/re"],
    ["fix\tthis\n/re", "/re"],
    ["/tldr ", ""],
    ["word", ""],
    ["a/b", ""],
    ["", ""],
  ])("%j → %j", (text, token) => {
    expect(commandToken(text)).toBe(token);
  });
});

describe("themeContext", () => {
  it.each([
    ["/ui", { prefix: "", typed: "" }],
    ["/ui  Dark   BL", { prefix: "", typed: "dark bl" }],
    ["say hi /UI black", { prefix: "say hi ", typed: "black" }],
    ["/ui a /ui b", { prefix: "/ui a ", typed: "b" }],
    ["/uix", null],
    ["a/ui black", null],
    ["/ui\tblack", null],
  ])("%j", (text, context) => {
    expect(themeContext(text)).toEqual(context);
  });
});

describe("computeSuggestions", () => {
  it.each([
    ["a lone slash lists every command", "/", "commands", 10],
    ["prefix filter", "  /t", "commands", ["/think", "/translate", "/tldr", "/todos"]],
    ["a typed trigger is not offered again", "/think x /t", "commands", ["/translate", "/tldr", "/todos"]],
    ["only the first occurrence counts as used", "/thinkers /think /t", "commands", ["/think", "/translate", "/tldr", "/todos"]],
    ["no match still opens, empty", "/zz", "commands", []],
    ["the trigger itself", "/ui", "commands", ["/ui"]],
    ["picker with nothing typed", "/ui ", "themes", ["/ui tinted liquid", "/ui brouw", "/ui dark blue", "/ui black"]],
    ["picker through aliases", "/ui bl", "themes", ["/ui dark blue", "/ui black"]],
    ["picker after text", "hello /ui bro", "themes", ["/ui brouw"]],
    ["picker with no match", "/ui zebra", "themes", []],
    ["a command token wins over the picker", "/ui dark /t", "commands", ["/think", "/translate", "/tldr", "/todos"]],
    ["plain text", "hello", "closed", []],
  ])("%s", (_name, query, mode, rows) => {
    const result = shown(query);
    expect(result.mode).toBe(mode);
    if (typeof rows === "number") expect(result.rows).toHaveLength(rows);
    else expect(result.rows).toEqual(rows);
  });

  it.each([
    ["busy closes the command list", "/t", true, nothingDismissed],
    ["busy closes the picker", "/ui b", true, nothingDismissed],
    ["a dismissed token stays closed", "/t", false, { token: "/t", theme: null }],
    ["a dismissed typed theme stays closed", "/ui  B", false, { token: null, theme: "b" }],
    ["a dismissed empty theme stays closed", "/ui ", false, { token: null, theme: "" }],
  ])("%s", (_name, query, busy, dismissed) => {
    expect(shown(query, busy, dismissed).mode).toBe("closed");
  });

  it("reopens for a different token than the dismissed one", () => {
    expect(shown("/th", false, { token: "/t", theme: null }).mode).toBe("commands");
  });

  it("changes the highlight key with the token, the typed theme and the picker", () => {
    const key = (q: string) => computeSuggestions(q, false, nothingDismissed).highlightKey;
    expect(key("/t")).toBe(key("/t"));
    expect(key("/t")).not.toBe(key("/th"));
    expect(key("/ui b")).not.toBe(key("/ui bl"));
    expect(key("/ui")).not.toBe(key("/ui "));
  });
});

describe("applySuggestion", () => {
  const apply = (query: string, index = 0) => {
    const state = computeSuggestions(query, false, nothingDismissed);
    return applySuggestion(query, state, state.rows[index]);
  };

  it.each([
    ["completes a token", "/tl", 0, "/tldr "],
    ["drops leading white space", "  \t/tl", 0, "/tldr "],
    ["keeps earlier text", "fix  this /re", 1, "fix  this /refine "],
    ["theme row replaces from /ui on", "hello /UI bl", 0, "hello /ui dark blue "],
    ["theme row from an empty typed theme", "/ui ", 3, "/ui black "],
  ])("%s", (_name, query, index, result) => {
    expect(apply(query, index)).toBe(result);
  });
});

describe("enterCompletes", () => {
  const completes = (query: string, index = 0) => {
    const state = computeSuggestions(query, false, nothingDismissed);
    return enterCompletes(state, state.rows[index]);
  };

  it.each([
    ["a partial token completes", "/tl", true],
    ["the full trigger submits", "/tldr", false],
    ["no rows submits", "/zz", false],
    ["a partial theme completes", "/ui bla", true],
    ["an alias completes to the theme's value", "/ui blue", true],
    ["the full theme submits", "/ui black ", false],
    ["a full theme with odd spacing submits", "/ui  Dark   blue", false],
    ["no theme rows submits", "/ui zebra", false],
  ])("%s", (_name, query, result) => {
    expect(completes(query)).toBe(result);
  });
});
