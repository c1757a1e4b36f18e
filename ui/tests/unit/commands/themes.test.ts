import { describe, expect, it } from "vitest";
import { theme_from_name, theme_set_notice, themes_matching } from "../../../src/commands/themes";

describe("theme_from_name", () => {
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
    expect(theme_from_name(name)).toBe(theme);
  });
});

describe("theme_set_notice", () => {
  it.each([
    ["tinted-liquid", "UI theme set to tinted liquid"],
    ["dark-blue", "UI theme set to dark-blue"],
    ["black", "UI theme set to black"],
  ] as const)("%s", (id, text) => {
    expect(theme_set_notice(id)).toBe(text);
  });
});

describe("themes_matching", () => {
  it.each([
    ["", ["tinted liquid", "brouw", "dark blue", "black"]],
    ["bl", ["dark blue", "black"]],
    ["br", ["brouw"]],
    ["liq", ["tinted liquid"]],
    ["dark b", ["dark blue"]],
    ["x", []],
  ])("%j", (typed, values) => {
    expect(themes_matching(typed).map((t) => t.value)).toEqual(values);
  });
});
