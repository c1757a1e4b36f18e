import { describe, expect, it } from "vitest";
import { groupByDay } from "../../../src/history/groupByDay";
import type { ConversationSummary } from "../../../src/host/commands";

describe("groupByDay", () => {
  const day = 86_400_000;
  const midnight = 20_000 * day; // a UTC midnight
  const item = (id: string, updated_at: number): ConversationSummary => ({
    id,
    title: null,
    model: "m",
    updated_at,
    message_count: 2,
  });
  const groups = (items: ConversationSummary[], now: number) =>
    groupByDay(items, now).map((g) => [g.label, g.items.map((i) => i.id)]);

  it("cuts at UTC midnight, newest first", () => {
    const now = midnight + 3_600_000;
    const list = [
      item("a", midnight + 60_000),
      item("b", midnight),
      item("c", midnight - 1),
      item("d", midnight - day),
      item("e", midnight - day - 1),
    ];
    expect(groups(list, now)).toEqual([
      ["Today", ["a", "b"]],
      ["Yesterday", ["c", "d"]],
      ["Earlier", ["e"]],
    ]);
  });

  it("leaves out empty groups and follows the order of first members", () => {
    const now = midnight + 10;
    expect(groups([item("old", 0), item("new", midnight + 5), item("older", 1)], now)).toEqual([
      ["Earlier", ["old", "older"]],
      ["Today", ["new"]],
    ]);
    expect(groups([], now)).toEqual([]);
  });

  it("is not moved by the local time zone", () => {
    // Shortly after local midnight east of UTC is still the previous UTC day.
    const now = midnight + 30 * 60_000; // 00:30 UTC = 02:30 at UTC+2
    expect(groups([item("x", midnight - 60 * 60_000)], now)).toEqual([["Yesterday", ["x"]]]);
  });
});
