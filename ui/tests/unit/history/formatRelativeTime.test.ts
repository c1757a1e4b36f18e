import { describe, expect, it } from "vitest";
import { formatRelativeTime } from "../../../src/history/formatRelativeTime";

describe("formatRelativeTime", () => {
  const now = 1_800_000_000_000;
  const s = 1000;
  const m = 60 * s;
  const h = 60 * m;
  const d = 24 * h;
  it.each([
    [0, "just now"],
    [59_999, "just now"],
    [60 * s, "1m ago"],
    [59 * m + 59 * s, "59m ago"],
    [60 * m, "1h ago"],
    [23 * h + 59 * m, "23h ago"],
    [24 * h, "1d ago"],
    [13 * d + 23 * h, "13d ago"],
    [14 * d, "2w ago"],
    [20 * d, "2w ago"],
    [21 * d, "3w ago"],
    [-5 * m, "just now"],
  ])("%d ms ago → %s", (age, text) => {
    expect(formatRelativeTime(now - age, now)).toBe(text);
  });
});
