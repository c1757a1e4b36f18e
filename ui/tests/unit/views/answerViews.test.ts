import { describe, expect, it } from "vitest";
import { findHintChip, splitErrorMessage } from "../../../src/views/errorCard";
import { stripThinkingHeading } from "../../../src/views/thinking";
import { loadingDotPath, loadingDotState } from "../../../src/views/loadingDots";
import { placeTooltip } from "../../../src/views/tooltipPlacement";

describe("error card split", () => {
  it.each([
    ["Rate limited\nOpenRouter rejected this request.", "Rate limited", "OpenRouter rejected this request."],
    ["Only a title", "Only a title", null],
    ["Title\n", "Title", null],
    ["Title\nline one\nline two", "Title", "line one\nline two"],
  ])("%j", (message, title, hint) => {
    expect(splitErrorMessage(message)).toEqual({ title, hint });
  });
});

describe("hint chip", () => {
  it("takes the first ollama pull command of a one-line hint", () => {
    expect(findHintChip("Run: ollama pull gemma4:e2b in a terminal")).toEqual({
      before: "Run: ",
      chip: "ollama pull gemma4:e2b",
      after: " in a terminal",
    });
  });

  it.each([
    ["a hint with a line break", "Run: ollama pull x\nthen retry"],
    ["no model name", "Run: ollama pull "],
    ["no command", "Check the service."],
  ])("no chip for %s", (_name, hint) => {
    expect(findHintChip(hint)).toBeNull();
  });
});

describe("thinking heading", () => {
  it.each([
    ["thinking process:\nFirst I look.", "First I look."],
    ["  Thinking Process :: \n\n  Step one", "Step one"],
    ["THINKING PROCESS\nx", "x"],
    ["  No heading here", "No heading here"],
    ["I was thinking process-wise", "I was thinking process-wise"],
  ])("%j", (input, expected) => {
    expect(stripThinkingHeading(input)).toBe(expected);
  });
});

describe("loading dots", () => {
  it("walks the top row from the right, down the left, along the bottom, up the right, then the centre", () => {
    expect(loadingDotPath.map(([r, c]) => `${r}${c}`).join(" ")).toBe("02 01 00 10 20 21 22 12 11");
  });

  it.each([
    [0, 0, false, "active"],
    [1, 0, false, "idle"],
    [0, 1, false, "trail1"],
    [0, 2, false, "trail2"],
    [1, 2, false, "trail1"],
    [0, 3, false, "idle"],
    [8, 8, true, "idle"],
    [8, 8, false, "active"],
  ] as const)("cell %d at index %d (hold %s) is %s", (cell, index, hold, state) => {
    expect(loadingDotState(cell, index, hold)).toBe(state);
  });
});

describe("tooltip placement", () => {
  it("keeps the centre 98 px from the right edge and shifts the arrow to the element", () => {
    const placement = placeTooltip({ left: 560, width: 28, bottom: 40 }, 600);
    expect(placement).toEqual({ left: 502, top: 48, arrowShift: 72 });
  });

  it("centres under an element away from the edges", () => {
    expect(placeTooltip({ left: 280, width: 40, bottom: 10 }, 600)).toEqual({ left: 300, top: 18, arrowShift: 0 });
  });

  it("keeps the centre 98 px from the left edge", () => {
    expect(placeTooltip({ left: 0, width: 20, bottom: 0 }, 600).left).toBe(98);
  });
});
