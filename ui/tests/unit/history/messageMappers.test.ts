import { describe, expect, it } from "vitest";
import { fromStoredMessage, toSaveMessagePayload } from "../../../src/history/messageMappers";
import type { ChatMessage } from "../../../src/chat/types";
import type { StoredMessage } from "../../../src/host/commands";

describe("toSaveMessagePayload", () => {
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
    expect(toSaveMessagePayload(message as ChatMessage)).toEqual(payload);
  });
});

describe("fromStoredMessage", () => {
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
    expect(fromStoredMessage(stored(more))).toEqual(message);
  });
});
