import { describe, expect, it } from "vitest";
import { format_relative_time } from "../../../src/history/format_relative_time";
import { group_by_day } from "../../../src/history/group_by_day";
import { from_stored_message, to_save_message_payload } from "../../../src/history/message_mappers";
import type { ChatMessage, ConversationSummary, StoredMessage } from "../../../src/history/records";

describe("to_save_message_payload", () => {
  it.each([
    [
      "a full user message",
      { id: "u", role: "user", content: "hi", quotedText: "q", imagePaths: ["C:\\a.jpg"], errorKind: "Other" },
      { role: "user", content: "hi", quoted_text: "q", image_paths: ["C:\\a.jpg"], thinking_content: null },
    ],
    [
      "an answer with reasoning",
      { id: "a", role: "assistant", content: "ok", thinkingContent: "t" },
      { role: "assistant", content: "ok", quoted_text: null, image_paths: null, thinking_content: "t" },
    ],
  ])("%s", (_name, message, payload) => {
    expect(to_save_message_payload(message as ChatMessage)).toEqual(payload);
  });
});

describe("from_stored_message", () => {
  const stored = (more: Partial<StoredMessage>): StoredMessage => ({
    id: "m1",
    role: "user",
    content: "hello",
    quoted_text: null,
    image_paths: null,
    thinking_content: null,
    created_at: 5,
    ...more,
  });

  it.each([
    ["nothing optional", {}, { id: "m1", role: "user", content: "hello" }],
    [
      "all fields",
      { quoted_text: "q", image_paths: '["C:\\\\images\\\\a.jpg","b.jpg"]', thinking_content: "t" },
      { id: "m1", role: "user", content: "hello", quotedText: "q", imagePaths: ["C:\\images\\a.jpg", "b.jpg"], thinkingContent: "t" },
    ],
    ["an empty list", { image_paths: "[]" }, { id: "m1", role: "user", content: "hello" }],
    ["empty text", { image_paths: "" }, { id: "m1", role: "user", content: "hello" }],
    ["text that is not JSON", { image_paths: "not json" }, { id: "m1", role: "user", content: "hello" }],
    ["an empty quote stays", { quoted_text: "" }, { id: "m1", role: "user", content: "hello", quotedText: "" }],
  ])("%s", (_name, more, message) => {
    expect(from_stored_message(stored(more))).toEqual(message);
  });
});

describe("group_by_day", () => {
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
    group_by_day(items, now).map((g) => [g.label, g.items.map((i) => i.id)]);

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

describe("format_relative_time", () => {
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
    expect(format_relative_time(now - age, now)).toBe(text);
  });
});
