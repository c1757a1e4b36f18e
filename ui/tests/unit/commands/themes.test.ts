import { describe, expect, it } from "vitest";
import { themeFromName, themeSetNotice, themesMatching } from "../../../src/commands/themes";

describe("themeFromName", () => {
  it.each([
    ["tinted liquid", "tinted-liquid"],
    ["  Tinted \t LIQUID ", "tinted-liquid"],
    ["brouw", "brouw"],
    ["Brown", "brouw"],
    ["Dark   Blue", "dark-blue"],
    ["darkblue", "dark-blue"],
    ["BLACK", "black"],
    ["tinted", undefined],
    ["liquid", undefined],
    ["blue", undefined],
    ["", undefined],
    ["dark-blue", undefined],
    ["constructor", undefined],
  ])("%j → %s", (name, theme) => {
    expect(themeFromName(name)).toBe(theme);
  });
});

describe("themeSetNotice", () => {
  it.each([
    ["tinted-liquid", "UI theme set to tinted liquid"],
    ["dark-blue", "UI theme set to dark-blue"],
    ["black", "UI theme set to black"],
  ] as const)("%s", (id, text) => {
    expect(themeSetNotice(id)).toBe(text);
  });
});

describe("themesMatching", () => {
  it.each([
    ["", ["tinted liquid", "brouw", "dark blue", "black"]],
    ["bl", ["dark blue", "black"]],
    ["br", ["brouw"]],
    ["liq", ["tinted liquid"]],
    ["dark b", ["dark blue"]],
    ["x", []],
  ])("%j", (typed, values) => {
    expect(themesMatching(typed).map((t) => t.value)).toEqual(values);
  });
});
